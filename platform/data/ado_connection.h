/*
 * Keeps two independent values, a flag and a connection string: opening and closing change only
 * the flag, need no string and contact no database, and a new string leaves the flag alone.
 */
#pragma once
// TADOConnection: the connection component; here it only keeps its connected state.
#include "platform/vcl/classes.h"

class QV_API TADOConnection : public TComponent {
public:
    explicit TADOConnection(TComponent* owner) : TComponent(owner) {}
    ~TADOConnection() override;

    bool Connected() const { return connected_; }
    void SetConnected(bool on) { connected_ = on; }
    void Open() { connected_ = true; }
    void Close() { connected_ = false; }
    const String& ConnectionString() const { return connectionString_; }
    void SetConnectionString(const String& s) { connectionString_ = s; }

private:
    bool connected_ = false;
    String connectionString_;
};
