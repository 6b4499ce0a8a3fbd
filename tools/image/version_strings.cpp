#include "tools/image/version_strings.h"

#include "format/little_endian.h"

namespace {

const size_t NODE_HEADER_BYTES = 6;   // length, value length, type

// One node: its key, where its value starts, and its children's span.
struct Node {
    std::u16string key;
    size_t value;      // offset of the value (after the key, on a 4-byte boundary)
    size_t end;        // offset after the node
};

size_t aligned4(size_t v) { return (v + 3) & ~size_t(3); }

// The node at `at`, within [at, limit); false when it does not fit.
bool node_at(const uint8_t* b, size_t at, size_t limit, Node* n) {
    if (at > limit || limit - at < NODE_HEADER_BYTES) return false;
    size_t length = read_u16le(b + at);
    if (length < NODE_HEADER_BYTES || length > limit - at) return false;
    n->end = at + length;
    n->key.clear();
    size_t p = at + NODE_HEADER_BYTES;
    for (;; p += 2) {
        if (p + 2 > n->end) return false;
        char16_t unit = char16_t(read_u16le(b + p));
        if (unit == 0) break;
        n->key.push_back(unit);
    }
    n->value = aligned4(p + 2);
    if (n->value > n->end) n->value = n->end;
    return true;
}

// The zero-terminated UTF-16 text from `at` to the node's end at the most.
std::u16string text_at(const uint8_t* b, size_t at, size_t end) {
    std::u16string s;
    for (; at + 2 <= end; at += 2) {
        char16_t unit = char16_t(read_u16le(b + at));
        if (unit == 0) break;
        s.push_back(unit);
    }
    return s;
}

// The first child of `parent` whose key is `key`.
bool child(const uint8_t* b, const Node& parent, size_t children, const std::u16string& key, Node* found) {
    for (size_t at = aligned4(children); node_at(b, at, parent.end, found); at = aligned4(found->end))
        if (key.empty() || found->key == key) return true;
    return false;
}

}  // namespace

bool version_strings(const uint8_t* b, size_t size, std::vector<std::pair<std::u16string, std::u16string>>* out) {
    out->clear();
    Node root, file_info, table, entry;
    if (!node_at(b, 0, size, &root) || root.key != u"VS_VERSION_INFO") return false;
    size_t fixed = read_u16le(b + 2);   // the fixed part's bytes
    if (fixed > root.end - root.value) return false;
    if (!child(b, root, root.value + fixed, u"StringFileInfo", &file_info)) return true;
    if (!child(b, file_info, file_info.value, u"", &table)) return true;
    for (size_t at = aligned4(table.value); node_at(b, at, table.end, &entry); at = aligned4(entry.end))
        out->push_back({entry.key, text_at(b, entry.value, entry.end)});
    return true;
}
