#pragma once
// A forward-only XML scanner for the large parts of a workbook (worksheets, the shared
// strings), where a tree would cost many times the text's own size. It reads the text
// as it comes from its source, a window at a time (a token longer than the window
// widens it), so that a part is never held whole. It checks what a reader must rely on: tags nest and match, attribute
// values are quoted, references are known, nothing but markup surrounds the root, and
// there is no DTD (no entity of the document's own, so no expansion to guard). Element
// names come with the namespace their prefix is bound to. Faults throw EXlsxError
// naming the part and the line.
#include <cstdint>
#include <string>
#include <string_view>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "refhost/qvcommon/xlsx_error.h"

// Names and values here are a few bytes long: compared in place, not by a call.
inline bool SameShort(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

class XmlScanner {
public:
    enum Event { Start, End, Text, Eof };
    struct Attr {
        std::string_view name;   // as written, prefix included
        std::string_view raw;    // between the quotes, references not yet resolved
    };

    // Where the text comes from: up to `room` more bytes into `out`, 0 at its end.
    struct Source {
        virtual size_t Pull(char* out, size_t room) = 0;

    protected:
        ~Source() = default;
    };
    static constexpr size_t kWindow = size_t{256} << 10;

    XmlScanner(Source& source, std::string_view part, size_t window = kWindow);
    // Start (the element's name and attributes are current; an empty element is
    // followed by its End), End, Text (the characters up to the next markup, or a CDATA
    // section, references resolved) or Eof after the root's end.
    Event Next();

    std::string_view Name() const { return name_; }     // qualified
    std::string_view Local() const { return local_; }   // without the prefix
    std::string_view Ns() const { return ns_; }         // the namespace of the prefix
    // Whether the current element is in namespace `uri`; remembers the last match, as
    // every element of a part is mostly in one namespace.
    bool InNs(std::string_view uri) const {
        if (ns_.data() == hitNs_.data() && ns_.size() == hitNs_.size() && uri.data() == hitUri_) return true;
        if (ns_ != uri) return false;
        hitNs_ = ns_;
        hitUri_ = uri.data();
        return true;
    }
    std::span<const Attr> Attrs() const { return {attrs_.data(), attrCount_}; }
    // The raw value of the attribute with this qualified name, or nullptr.
    const std::string_view* Find(std::string_view qname) const;
    // The namespace a prefix is bound to at the current element ("" if none).
    std::string_view Resolve(std::string_view prefix) const;
    const std::string& TextValue() const { return text_; }
    // At the Start of an element with content: when all of it is one child written
    // `<name>characters</name>` (a name without a prefix, no attributes, characters
    // without markup, references or CRs) and the element's own end tag follows as written
    // at its start, takes all of it and stands at the element's End, as the events one by
    // one would have left it. `ns` is the child's namespace (the default one in scope).
    // Nothing is taken (false) when the content is anything else.
    bool LeafChild(std::string_view& child, std::string_view& ns, std::string_view& text);
    // Between tokens inside the root: when the next element is written in the plainest
    // way, all of it in the window, takes it whole, as the events one by one would
    // have read it, and stands after its end (Name and Ns are the element's, as at its
    // End). Plainest means a name without a prefix,
    // attributes each after one space, with no space around "=", and no namespace
    // declarations; empty, or holding one child as LeafChild takes it. Nothing is taken
    // (false) when the element is anything else.
    struct Leaf {
        static constexpr size_t kAttrs = 8;   // an element with more is not taken
        std::string_view name, ns;   // the element's
        std::string_view child;      // the child's name, empty when there is none
        std::string_view text;       // the child's characters
        size_t after = 0;            // bytes of the window after `text`, readable
        Attr attrs[kAttrs];
        size_t attrCount = 0;
        std::span<const Attr> Attrs() const { return {attrs, attrCount}; }
    };
    bool TakeLeaf(Leaf& leaf);
    // Goes back to before the element TakeLeaf took, so that the events read it again:
    // a fault its reader finds is then reported where the events place it.
    void PutBack() { pos_ = leafStart_; }
    size_t Depth() const { return stack_.size(); }   // open elements, the current Start included

    // Resolves the references of an attribute value (raw from Attrs()).
    void Decode(std::string_view raw, std::string& out) const;
    [[noreturn]] void Fail(const std::string& why) const;

private:
    [[noreturn]] void FailAt(size_t pos, const std::string& why) const;
    // A token runs past the window: Next() takes it again once more text is in.
    struct NeedMore {};
    void MoreAt(size_t p) const {
        if (p >= doc_.size() && !eof_) throw NeedMore{};
    }
    bool Step(Event& e);
    void Refill(size_t keep);
    void Account(size_t upto);
    bool Declaration(std::string_view rest, size_t lt);
    bool Characters();
    void EndTag(size_t lt);
    void StartTag(size_t lt);
    size_t Attribute(size_t p);
    void AppendDecoded(std::string_view s, size_t base, std::string& out) const;
    size_t ParseName(size_t p);
    void SetName(std::string_view qname);
    std::string_view NsOfPrefix(std::string_view prefix);
    void Close();

    std::string_view doc_;   // the window: the text from base_ on that is in
    std::string part_;
    Source& source_;
    std::unique_ptr<char[]> buf_;
    size_t cap_ = 0, base_ = 0;
    bool eof_ = false;
    // Lines before the window, and characters after the last line end before it.
    int64_t linesBefore_ = 0, columnsBefore_ = 0;
    std::deque<std::string> kept_;   // names of open elements, copied before the window moves
    size_t pos_ = 0;
    size_t leafStart_ = 0;   // where the element TakeLeaf took began
    bool rootSeen_ = false, rootClosed_ = false, pendingEnd_ = false;
    bool atStart_ = false;   // the last event was a Start
    std::string_view name_, local_, ns_;
    mutable std::string_view hitNs_;
    mutable const char* hitUri_ = nullptr;
    // The last prefix resolved, valid while the bindings stay as they were: each change
    // of the bindings counts.
    std::string_view cachePrefix_, cacheUri_;
    size_t bindingsChanges_ = 0, cacheChanges_ = SIZE_MAX;
    void CutBindings(size_t n) {
        if (n != bindings_.size()) {
            bindings_.resize(n);
            ++bindingsChanges_;
        }
    }
    // The current element's attributes, the first attrCount_ of attrs_: its slots are
    // kept from tag to tag, as a push onto a vector costs as much as reading one.
    std::vector<Attr> attrs_;
    size_t attrCount_ = 0;
    void AddAttr(std::string_view name, std::string_view raw) {
        if (attrCount_ == attrs_.size()) attrs_.resize(attrs_.size() * 2 + 8);
        attrs_[attrCount_++] = {name, raw};
    }
    std::string text_;
    struct Open {
        std::string_view name;
        size_t bindings;   // bindings_.size() before this element's declarations
    };
    std::vector<Open> stack_;
    struct Binding {
        std::string_view prefix, uri;
    };
    std::vector<Binding> bindings_;
    std::deque<std::string> bound_;    // prefixes and namespace names of the bindings
};
