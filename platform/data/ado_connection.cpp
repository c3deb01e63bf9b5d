/*
 * Holds the connection's destructor, defined outside the class body.
 */
#include "platform/data/ado_connection.h"

TADOConnection::~TADOConnection() = default;
