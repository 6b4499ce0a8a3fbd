#include "tools/image/signature.h"

#include <string.h>

#include "tools/image/pe_headers.h"
#include "tools/support/utf.h"

namespace {

// What is left of a DER value's contents, read one element after another.
struct Der {
    const uint8_t* p;
    size_t n;
};

const uint8_t TAG_INTEGER = 0x02, TAG_OID = 0x06, TAG_SEQUENCE = 0x30, TAG_SET = 0x31;
const uint8_t TAG_CONTEXT_0 = 0xA0;   // constructed, [0]
const uint8_t TAG_BMP_STRING = 0x1E;

// The next element: its tag, its contents and its whole encoding.
bool next(Der* in, uint8_t* tag, Der* contents, Der* whole = nullptr) {
    if (in->n < 2) return false;
    size_t header = 2, length = in->p[1];
    if (length & 0x80) {
        size_t bytes = length & 0x7F;
        if (bytes == 0 || bytes > 4 || in->n < 2 + bytes) return false;
        length = 0;
        for (size_t i = 0; i < bytes; i++) length = length << 8 | in->p[2 + i];
        header += bytes;
    }
    if (length > in->n - header) return false;
    *tag = in->p[0];
    *contents = {in->p + header, length};
    if (whole) *whole = {in->p, header + length};
    in->p += header + length;
    in->n -= header + length;
    return true;
}

// The next element, which must have `tag`.
bool expect(Der* in, uint8_t tag, Der* contents, Der* whole = nullptr) {
    uint8_t got = 0;
    return next(in, &got, contents, whole) && got == tag;
}

bool same(const Der& a, const Der& b) { return a.n == b.n && memcmp(a.p, b.p, a.n) == 0; }

struct Attribute {
    uint8_t oid_last;   // 2.5.4.N: the N
    const char* label;
};
const Attribute NAME_ATTRIBUTES[] = {{3, "CN"}, {10, "O"}, {11, "OU"}, {7, "L"}, {8, "ST"}, {6, "C"}};
const uint8_t OID_NAME_PREFIX[] = {0x55, 0x04};   // 2.5.4

std::string string_value(uint8_t tag, const Der& v) {
    if (tag != TAG_BMP_STRING) return std::string((const char*)v.p, v.n);
    std::u16string units;
    for (size_t i = 0; i + 1 < v.n; i += 2) units.push_back(char16_t(v.p[i] << 8 | v.p[i + 1]));
    return utf8_from_utf16(units);
}

// A Name (SEQUENCE OF SET OF AttributeTypeAndValue) as "CN=..., O=...".
std::string name_text(Der name) {
    std::string text;
    Der rdn, pair;
    while (expect(&name, TAG_SET, &rdn))
        while (expect(&rdn, TAG_SEQUENCE, &pair)) {
            Der oid, value;
            uint8_t tag = 0;
            if (!expect(&pair, TAG_OID, &oid) || !next(&pair, &tag, &value)) return "";
            if (oid.n != 3 || memcmp(oid.p, OID_NAME_PREFIX, 2) != 0) continue;
            for (const Attribute& a : NAME_ATTRIBUTES)
                if (oid.p[2] == a.oid_last)
                    text += (text.empty() ? "" : ", ") + std::string(a.label) + "=" + string_value(tag, value);
        }
    return text;
}

// A certificate's issuer, serial number and subject, from its contents.
struct CertificateNames {
    Der issuer, serial, subject;
};

bool certificate_names(Der certificate, CertificateNames* c) {
    Der tbs, skip;
    uint8_t tag = 0;
    if (!expect(&certificate, TAG_SEQUENCE, &tbs)) return false;
    Der at = tbs;
    if (at.n && at.p[0] == TAG_CONTEXT_0) next(&at, &tag, &skip);   // the version
    return expect(&at, TAG_INTEGER, &skip, &c->serial) && expect(&at, TAG_SEQUENCE, &skip) &&
           expect(&at, TAG_SEQUENCE, &skip, &c->issuer) && expect(&at, TAG_SEQUENCE, &skip) &&
           expect(&at, TAG_SEQUENCE, &c->subject);
}

}  // namespace

std::string signer_subject(const uint8_t* der, size_t size) {
    Der in{der, size}, content_info, oid, explicit_content, signed_data, skip;
    if (!expect(&in, TAG_SEQUENCE, &content_info) || !expect(&content_info, TAG_OID, &oid) ||
        !expect(&content_info, TAG_CONTEXT_0, &explicit_content) ||
        !expect(&explicit_content, TAG_SEQUENCE, &signed_data))
        return "";
    Der certificates{nullptr, 0}, signer_infos{nullptr, 0};
    uint8_t tag = 0;
    if (!expect(&signed_data, TAG_INTEGER, &skip) || !expect(&signed_data, TAG_SET, &skip) ||
        !expect(&signed_data, TAG_SEQUENCE, &skip))
        return "";
    Der part;
    while (next(&signed_data, &tag, &part)) {
        if (tag == TAG_CONTEXT_0) certificates = part;
        if (tag == TAG_SET) signer_infos = part;
    }
    // The signer names its certificate by issuer and serial number; a
    // signer named otherwise is taken to be the first certificate's.
    Der signer, sid, issuer{nullptr, 0}, serial{nullptr, 0};
    if (expect(&signer_infos, TAG_SEQUENCE, &signer) && expect(&signer, TAG_INTEGER, &skip) &&
        expect(&signer, TAG_SEQUENCE, &sid)) {
        expect(&sid, TAG_SEQUENCE, &skip, &issuer);
        expect(&sid, TAG_INTEGER, &skip, &serial);
    }
    std::string first;
    Der certificate;
    while (next(&certificates, &tag, &certificate)) {
        CertificateNames c;
        if (tag != TAG_SEQUENCE || !certificate_names(certificate, &c)) continue;
        if (first.empty()) first = name_text(c.subject);
        if (issuer.p && same(c.issuer, issuer) && same(c.serial, serial)) return name_text(c.subject);
    }
    return first;
}

bool read_signature(const uint8_t* image, size_t size, SignatureFacts* facts, std::string* reason) {
    *facts = SignatureFacts();
    PeHeaders h;
    uint32_t offset = 0, bytes = 0;
    if (!read_pe_headers(image, size, &h) || !pe_directory(image, h, DIRECTORY_SECURITY, &offset, &bytes) ||
        offset == 0)
        return true;
    // The security directory holds a file offset, not an address.
    if (offset > size || bytes > size - offset || bytes < CERTIFICATE_HEADER_BYTES) {
        *reason = "its certificate table (" + std::to_string(bytes) + " bytes at file offset " +
                  std::to_string(offset) + ") lies outside the file";
        return false;
    }
    facts->present = true;
    facts->bytes = bytes;
    const uint8_t* table = image + offset;
    uint32_t length = read_u32le(table);
    facts->type = uint16_t(read_u16le(table + 6));
    if (length >= CERTIFICATE_HEADER_BYTES && length <= bytes && facts->type == CERTIFICATE_TYPE_PKCS_SIGNED_DATA)
        facts->subject = signer_subject(table + CERTIFICATE_HEADER_BYTES, length - CERTIFICATE_HEADER_BYTES);
    return true;
}
