/*
 * Turns XML bytes or wide text into a pugixml tree and answers questions about it through light
 * node handles. Both LoadXML overloads drop the previous content, bring their input to UTF-8 and
 * end in Parse, which publishes a new TXmlContent once pugixml has accepted the text. Handles
 * share that content and read the tree directly; ChildCount and ChildNodes also fill its cache of
 * child lists, so even these const calls write shared state. Names to look up are converted to
 * UTF-8 and compared with the tree's bytes, while answers are converted to UTF-16.
 */
#include "platform/xml/SimpleXML.h"

#include <iconv.h>

#include <pugixml.hpp>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win32/WinString.h"

namespace win {

// The cached pointers refer to nodes owned by doc, so both live and die together. The lists are
// not refreshed once built, which holds as long as the tree is left unchanged after parsing.
struct TXmlContent {
    pugi::xml_document doc;
    // The listed children of each node asked for by index, built on the
    // first ChildCount or ChildNodes call of that node.
    std::unordered_map<pugi::xml_node_struct*, std::vector<pugi::xml_node_struct*>> children;
};

namespace {

// pugixml's defaults skip comments, processing instructions and the declaration. The first two are
// needed for the child lists, the declaration for TXmlDocument::Version.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration;

WideString Wide(const char* utf8) {
    return Utf8ToWide(utf8 == nullptr ? "" : utf8);
}

// Takes the length from the view instead of searching for a NUL, which suits text gathered in a
// std::string.
WideString Wide(std::string_view utf8) {
    return Utf8ToWide(utf8);
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// An encoding name as the XML grammar allows it: a letter, then letters,
// digits, '.', '_' and '-'. Nothing else reaches iconv.
bool ValidEncodingName(std::string_view name) {
    // The slash is among the refused characters, so a name such as "windows-1251//IGNORE" cannot
    // pass conversion options to iconv_open along with the encoding.
    if (name.empty() || name.size() > 64) return false;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
    return true;
}

bool IsUtf8Name(std::string_view name) {
    return SameAscii(name, "utf-8") || SameAscii(name, "utf8");
}

bool IsWideName(std::string_view name) {
    std::string lower;
    for (char c : name)
        lower.push_back(AsciiLower(c));
    // rfind with position 0 can match only at the start, so each test is a prefix test: "UTF-16LE"
    // and "utf-16" both count as wide.
    return lower.rfind("utf-16", 0) == 0 || lower.rfind("utf-32", 0) == 0 || lower.rfind("ucs-", 0) == 0 ||
           lower.rfind("utf16", 0) == 0 || lower.rfind("utf32", 0) == 0;
}

// The "encoding" of the XML declaration at the start of an 8-bit document;
// empty when there is no declaration or it names none.
std::string DeclaredEncoding(std::string_view bytes) {
    if (bytes.substr(0, 5) != "<?xml") return {};
    const std::size_t end = bytes.find("?>");
    if (end == std::string_view::npos) return {};
    const std::string_view decl = bytes.substr(5, end - 5);
    // For <?xml version="1.0" encoding="windows-1251"?> decl starts at the space after "<?xml";
    // "encoding" is found at 15, the equals sign is at 23, the name starts at 25 and its closing
    // quote is at 37, giving 12 characters.
    std::size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return {};
    at += 8;
    auto skipSpace = [&] {
        while (at < decl.size() &&
               (decl[at] == ' ' || decl[at] == '\t' || decl[at] == '\r' || decl[at] == '\n'))
            ++at;
    };
    skipSpace();
    if (at >= decl.size() || decl[at] != '=') return {};
    ++at;
    skipSpace();
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return {};
    const char quote = decl[at++];
    const std::size_t close = decl.find(quote, at);
    if (close == std::string_view::npos) return {};
    return std::string(decl.substr(at, close - at));
}

// Converts bytes in the named encoding to UTF-8 with iconv; nothing when the
// encoding is unknown or the bytes are not valid in it.
std::optional<std::string> ToUtf8(std::string_view bytes, const char* encoding) {
    iconv_t cd = iconv_open("UTF-8", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    // iconv takes a pointer to non-const input, hence the copy.
    std::vector<char> in(bytes.begin(), bytes.end());
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char buffer[4096];
    bool ok = true;
    // Each pass converts as much as fits in buffer; iconv moves inPtr and inLeft past what it
    // used, so the next pass goes on from there.
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        // E2BIG just means that buffer is full and another pass is due. Other errors, an invalid
        // sequence or one cut off at the end of the input, fail the whole conversion, and the
        // output gathered so far is discarded.
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    return out;
}

// The XML text of a document's bytes as UTF-8, or a message saying why it
// cannot be decoded.
bool DecodeDocument(std::string_view bytes, std::string& utf8, WideString& error) {
    auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
    const char* wide = nullptr;
    std::size_t skip = 0;
    // A UTF-8 mark settles the encoding: the declaration is not looked at, and the three mark
    // bytes are dropped.
    if (starts("\xEF\xBB\xBF")) {
        utf8.assign(bytes.substr(3));
        return true;
    }
    // A UTF-16 mark is skipped so that it does not turn into a character of the text. Without a
    // mark, "<?" stored as two 16-bit units still shows the byte order, and nothing is skipped.
    // Those patterns need an explicit length of 4 because they contain NUL bytes.
    if (starts("\xFF\xFE")) {
        wide = "UTF-16LE";
        skip = 2;
    } else if (starts("\xFE\xFF")) {
        wide = "UTF-16BE";
        skip = 2;
    } else if (starts(std::string_view("<\0?\0", 4))) {
        wide = "UTF-16LE";
    } else if (starts(std::string_view("\0<\0?", 4))) {
        wide = "UTF-16BE";
    }
    if (wide != nullptr) {
        std::optional<std::string> text = ToUtf8(bytes.substr(skip), wide);
        if (!text) {
            error = u"The document is not valid UTF-16.";
            return false;
        }
        utf8 = std::move(*text);
        return true;
    }
    const std::string encoding = DeclaredEncoding(bytes);
    if (encoding.empty() || IsUtf8Name(encoding)) {
        utf8.assign(bytes);
        return true;
    }
    if (!ValidEncodingName(encoding)) {
        error = u"Invalid encoding name \"" + AnsiToWide(encoding) + u"\".";
        return false;
    }
    // The declaration was readable byte by byte, so the document cannot be in a wide encoding:
    // read as UTF-16, its first two bytes "<?" would merge into one character.
    if (IsWideName(encoding)) {
        error =
            u"The document declares encoding \"" + AnsiToWide(encoding) + u"\" but is stored in 8-bit form.";
        return false;
    }
    // The converted text still carries its old encoding declaration; this does no harm because
    // Parse tells pugixml to read UTF-8.
    std::optional<std::string> text = ToUtf8(bytes, encoding.c_str());
    if (!text) {
        error = u"The document cannot be decoded from encoding \"" + AnsiToWide(encoding) + u"\".";
        return false;
    }
    utf8 = std::move(*text);
    return true;
}

pugi::xml_node NodeOf(pugi::xml_node_struct* node) {
    return pugi::xml_node(node);
}

bool Listed(const pugi::xml_node& node) {
    switch (node.type()) {
        case pugi::node_element:
        case pugi::node_pcdata:
        case pugi::node_cdata:
        case pugi::node_comment:
        case pugi::node_pi:
            return true;
        default:
            return false;
    }
}

// The text below an element, walked without recursion: documents may nest
// deeper than the stack allows.
void AppendText(const pugi::xml_node& top, std::string& out) {
    // For <a>x<b>y</b>z</a> the walk takes x, goes down into b for y, finds no sibling there,
    // climbs back to b and moves on to z: "xyz". Comments and processing instructions add nothing.
    pugi::xml_node node = top.first_child();
    while (node) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            out += node.value();
        } else if (node.type() == pugi::node_element && node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Next in document order: the next sibling of this node or of the
        // nearest ancestor below `top` that has one.
        while (node != top && !node.next_sibling())
            node = node.parent();
        // Reaching top means the subtree is used up. Without this stop the walk would run on into
        // top's own siblings.
        if (node == top) break;
        node = node.next_sibling();
    }
}

// Lists the children once per node, so a loop over ChildNodes does not walk the sibling chain
// again for each index. References to unordered_map values survive a rehash, so the result stays
// usable when lists for other nodes are added.
const std::vector<pugi::xml_node_struct*>& ListedChildren(TXmlContent& content, pugi::xml_node_struct* parent) {
    auto [at, added] = content.children.try_emplace(parent);
    if (added) {
        for (pugi::xml_node child = NodeOf(parent).first_child(); child; child = child.next_sibling())
            if (Listed(child)) at->second.push_back(child.internal_object());
    }
    return at->second;
}

// Names are compared as written, prefix and case included. A name that WideToUtf8Exact cannot
// convert matches nothing, and of duplicate attributes the first one wins.
pugi::xml_attribute AttributeOf(const pugi::xml_node& node, std::u16string_view name) {
    if (node.type() != pugi::node_element) return {};
    const std::optional<std::string> key = WideToUtf8Exact(name);
    if (!key) return {};
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (*key == a.name()) return a;
    return {};
}

}  // namespace

TXmlNodeType TXmlNode::NodeType() const {
    if (node_ == nullptr) return TXmlNodeType::Null;
    switch (NodeOf(node_).type()) {
        case pugi::node_element:
            return TXmlNodeType::Element;
        case pugi::node_pcdata:
        case pugi::node_cdata:
            return TXmlNodeType::Text;
        case pugi::node_comment:
            return TXmlNodeType::Comment;
        case pugi::node_pi:
            return TXmlNodeType::ProcessingInstruction;
        default:
            return TXmlNodeType::Other;
    }
}

WideString TXmlNode::NodeName() const {
    try {
        if (node_ == nullptr) return {};
        const pugi::xml_node node = NodeOf(node_);
        if (node.type() != pugi::node_element && node.type() != pugi::node_pi) return {};
        return Wide(node.name());
    } catch (...) {
        return {};
    }
}

WideString TXmlNode::Text() const {
    try {
        if (node_ == nullptr) return {};
        const pugi::xml_node node = NodeOf(node_);
        // Text, CDATA, comments and processing instructions hold their content in the node itself,
        // so no walk is needed.
        if (node.type() != pugi::node_element) return Wide(node.value());
        std::string text;
        AppendText(node, text);
        return Wide(std::string_view(text));
    } catch (...) {
        return {};
    }
}

Integer TXmlNode::ChildCount() const {
    try {
        if (node_ == nullptr) return 0;
        return static_cast<Integer>(ListedChildren(*doc_, node_).size());
    } catch (...) {
        return 0;
    }
}

TXmlNode TXmlNode::ChildNodes(Integer Index) const {
    try {
        if (node_ == nullptr || Index < 0) return {};
        const std::vector<pugi::xml_node_struct*>& children = ListedChildren(*doc_, node_);
        if (static_cast<std::size_t>(Index) >= children.size()) return {};
        // The new handle takes its own share of the content, which keeps the child valid even if
        // this handle and the document go away.
        return TXmlNode(doc_, children[static_cast<std::size_t>(Index)]);
    } catch (...) {
        return {};
    }
}

TXmlNode TXmlNode::FindElement(std::u16string_view Name) const {
    try {
        if (node_ == nullptr) return {};
        const std::optional<std::string> key = WideToUtf8Exact(Name);
        if (!key) return {};
        // Looks at direct children only and walks the tree itself, so it neither uses nor builds
        // the cached child list.
        for (pugi::xml_node child = NodeOf(node_).first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element && *key == child.name())
                return TXmlNode(doc_, child.internal_object());
    } catch (...) {
    }
    return {};
}

bool TXmlNode::HasAttr(std::u16string_view Name) const {
    try {
        if (node_ == nullptr) return false;
        return static_cast<bool>(AttributeOf(NodeOf(node_), Name));
    } catch (...) {
        return false;
    }
}

WideString TXmlNode::GetAttr(std::u16string_view Name, const WideString& Default) const {
    try {
        if (node_ == nullptr) return Default;
        const pugi::xml_attribute a = AttributeOf(NodeOf(node_), Name);
        // An attribute that is present but empty gives an empty text; Default is for a missing
        // one.
        return a ? Wide(a.value()) : Default;
    } catch (...) {
        return Default;
    }
}

Boolean TXmlNode::GetBoolAttr(std::u16string_view Name, Boolean Default) const {
    try {
        if (node_ == nullptr) return Default;
        const pugi::xml_attribute a = AttributeOf(NodeOf(node_), Name);
        if (!a) return Default;
        // The value is not trimmed, so " 1" or "yes" falls through to Default.
        const std::string_view value = a.value();
        if (value == "1" || SameAscii(value, "true")) return true;
        if (value == "0" || SameAscii(value, "false")) return false;
        return Default;
    } catch (...) {
        return Default;
    }
}

TXmlDocument::TXmlDocument(const WideString& Version) {
    try {
        version_ = Version;
    } catch (...) {
    }
}

TXmlDocument::~TXmlDocument() = default;

bool TXmlDocument::LoadXML(std::string_view Bytes) {
    try {
        // Gives up only the document's own share: nodes handed out earlier keep the old tree.
        // Doing it before decoding leaves the document empty on every failing path.
        doc_.reset();
        parseError_.clear();
        std::string utf8;
        if (!DecodeDocument(Bytes, utf8, parseError_)) return false;
        return Parse(std::move(utf8));
    } catch (...) {
        doc_.reset();
        parseError_ = u"Out of memory.";
        return false;
    }
}

bool TXmlDocument::LoadXML(const WideString& Text) {
    try {
        doc_.reset();
        parseError_.clear();
        return Parse(WideToUtf8(Text));
    } catch (...) {
        doc_.reset();
        parseError_ = u"Out of memory.";
        return false;
    }
}

bool TXmlDocument::Parse(std::string utf8) {
    auto content = std::make_shared<TXmlContent>();
    // load_buffer parses a copy of its own, so utf8 is still unaltered when the error position is
    // counted in it below.
    const pugi::xml_parse_result result =
        content->doc.load_buffer(utf8.data(), utf8.size(), kParseOptions, pugi::encoding_utf8);
    if (!result) {
        // Line and column (in characters) of the fault, counted from 1.
        const auto offset = static_cast<std::size_t>(result.offset < 0 ? 0 : result.offset);
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < offset && i < utf8.size(); ++i) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            if (c == '\n') {
                ++line;
                column = 1;
            } else if ((c & 0xC0) != 0x80) {
                ++column;
            }
        }
        parseError_ = Wide(result.description()) + u" (line " + AnsiToWide(std::to_string(line)) +
                      u", column " + AnsiToWide(std::to_string(column)) + u").";
        return false;
    }
    doc_ = std::move(content);
    return true;
}

WideString TXmlDocument::Version() const {
    try {
        if (doc_) {
            for (pugi::xml_node child = doc_->doc.first_child(); child; child = child.next_sibling())
                if (child.type() == pugi::node_declaration) {
                    // pugixml answers a missing attribute with an empty string and not a null
                    // pointer, so reading the first character is valid; the search then goes on
                    // and may end at version_.
                    const char* version = child.attribute("version").value();
                    if (*version != '\0') return Wide(version);
                }
        }
        return version_;
    } catch (...) {
        return {};
    }
}

TXmlNode TXmlDocument::DocumentElement() const {
    if (!doc_) return {};
    const pugi::xml_node root = doc_->doc.document_element();
    if (!root) return {};
    return TXmlNode(doc_, root.internal_object());
}

}  // namespace win
