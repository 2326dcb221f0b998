// The XML DOM unit: a document read whole from its text, and its nodes.
//
// A document is loaded from its bytes, whose encoding comes from a byte-order
// mark (UTF-8, UTF-16 little or big endian) or else from the "encoding" of the
// XML declaration (any code page the C library's iconv knows, such as
// windows-1251; UTF-8 when the declaration names none), or from text already
// decoded (a WideString). Entities and character references are decoded.
// Child lists hold elements, text (CDATA included), comments and processing
// instructions in document order; text made of white space only is dropped.
// All names and texts come out as UTF-16.
//
// Nothing here raises: a document that cannot be read gives false with a
// message and keeps no content; a null node answers empty texts, no children
// and the defaults.
//
// Thread contract: a document and its nodes are used by one thread at a
// time. A node keeps the content it belongs to alive, so nodes stay valid
// after their document loads another text or is destroyed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/win32/WinTypes.h"

namespace pugi {
struct xml_node_struct;
}  // namespace pugi

namespace win {

// A loaded document's tree with the child lists its nodes have been asked
// for (indexed access is constant time once a list is built).
struct TXmlContent;

enum class TXmlNodeType : uint8_t { Null, Element, Text, Comment, ProcessingInstruction, Other };

// One node of a loaded document; copied freely. A default-made node is null.
class TXmlNode {
public:
    TXmlNode() = default;

    bool IsNull() const { return node_ == nullptr; }
    explicit operator bool() const { return !IsNull(); }
    TXmlNodeType NodeType() const;
    bool IsElement() const { return NodeType() == TXmlNodeType::Element; }

    // The tag of an element, the target of a processing instruction; empty
    // for text and comments.
    WideString NodeName() const;
    // An element's text: the text of all the text nodes below it, in
    // document order; a text, comment or processing instruction's own value.
    WideString Text() const;

    // The child nodes, by index from 0 to ChildCount() - 1 (null outside).
    Integer ChildCount() const;
    TXmlNode ChildNodes(Integer Index) const;
    // The first child element whose tag equals Name exactly, or null.
    TXmlNode FindElement(std::u16string_view Name) const;

    bool HasAttr(std::u16string_view Name) const;
    // The value of the attribute Name (compared exactly), or Default when the
    // node has no such attribute.
    WideString GetAttr(std::u16string_view Name, const WideString& Default = WideString()) const;
    // "1" and "true" are true, "0" and "false" false (without case); a
    // missing attribute or any other value gives Default.
    Boolean GetBoolAttr(std::u16string_view Name, Boolean Default = false) const;

private:
    friend class TXmlDocument;
    TXmlNode(std::shared_ptr<TXmlContent> doc, pugi::xml_node_struct* node)
        : doc_(std::move(doc)), node_(node) {}

    std::shared_ptr<TXmlContent> doc_;       // keeps node_ alive
    pugi::xml_node_struct* node_ = nullptr;  // owned by *doc_
};

// A document: empty when made, then the content of the last successful load.
class TXmlDocument {
public:
    // An empty document with the given XML version.
    explicit TXmlDocument(const WideString& Version = u"1.0");
    ~TXmlDocument();
    TXmlDocument(const TXmlDocument&) = delete;
    TXmlDocument& operator=(const TXmlDocument&) = delete;

    // Reads a document from its bytes (encoding as above). On failure the
    // document is left empty and ParseError tells why.
    bool LoadXML(std::string_view Bytes);
    // Reads a document from decoded text; its declaration's encoding is not
    // consulted.
    bool LoadXML(const WideString& Text);

    // The version of the loaded document's declaration, or the version the
    // document was made with.
    WideString Version() const;
    // The root element, or null for an empty document.
    TXmlNode DocumentElement() const;
    // Why the last load failed; empty after a successful one.
    const WideString& ParseError() const { return parseError_; }

private:
    bool Parse(std::string utf8);

    WideString version_;
    std::shared_ptr<TXmlContent> doc_;  // null while empty
    WideString parseError_;
};

}  // namespace win
