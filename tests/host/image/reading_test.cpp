// What the packer reads of images: the icon group a program shows, read
// back from an image this packer's own resource writer made, and the
// signer's subject from a hand-made PKCS#7; damaged and cut-short input
// gives "none" (the sanitizers catch any read out of bounds).
#include <gtest/gtest.h>

#include "small_image.h"
#include "tools/image/launcher_image.h"
#include "tools/image/main_icon.h"
#include "tools/image/resource_tree.h"
#include "tools/image/signature.h"
#include "tools/image/version_strings.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 40-byte header whose first field is its own size, then 16 more bytes. The fill byte tells the
// images apart when they are read back, and the total of 56 is the byte count that group() writes.
Bytes bitmap_image(uint8_t fill) {
    Bytes b(40 + 16, fill);
    put_u32le(b.data(), 40);
    return b;
}

// A group entry: width, height, colours, reserved, planes, bits, byte count, identifier.
Bytes group(std::initializer_list<std::pair<uint8_t, uint16_t>> images) {
    Bytes g = {0, 0, 1, 0, uint8_t(images.size()), 0};
    for (auto& [width, id] : images) {
        // Each entry is 14 bytes and ends in a two-byte identifier, low byte first, where an .ico
        // file has a four-byte offset.
        Bytes e = {width, width, 0, 0, 1, 0, 32, 0, 56, 0, 0, 0, uint8_t(id), uint8_t(id >> 8)};
        g.insert(g.end(), e.begin(), e.end());
    }
    return g;
}

// The small image completed with these resources, as a file's bytes.
Bytes image_with(const std::vector<ResourceItem>& resources) {
    LauncherValues v;
    Bytes archive(32, 0);
    LauncherImage image;
    std::string reason;
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and can't be used in a
    // function that returns Bytes.
    EXPECT_TRUE(make_launcher_image(prebuilt_image(), v, archive.data(), archive.size(), resources, &image, &reason))
        << reason;
    Bytes out = image.head;
    out.insert(out.end(), archive.begin(), archive.end());
    out.insert(out.end(), image.tail.begin(), image.tail.end());
    return out;
}

// An image without an icon group reads successfully and gives an empty file; false is for a group
// that can't be followed. In the third case group 4 wins over 9, and its entries name images 2 and
// 1, so b comes before a.
TEST(MainIcon, IsTheFirstGroupWithItsImagesAsTheyAre) {
    const Bytes a = bitmap_image(0xA1), b = bitmap_image(0xB2), c = bitmap_image(0xC3);
    struct {
        const char* what;
        std::vector<ResourceItem> resources;
        std::vector<Bytes> images;   // of the .ico, in order; empty: no icon
        const char* reason;          // nullptr: read
    } cases[] = {
        {"no resources", {}, {}, nullptr},
        {"no group", {{RT_ICON, 1, 0, a}}, {}, nullptr},
        {"the lowest group, not the one listed first",
         {{RT_GROUP_ICON, 9, 0, group({{48, 3}})}, {RT_GROUP_ICON, 4, 0, group({{16, 2}, {32, 1}})},
          {RT_ICON, 1, 0, a}, {RT_ICON, 2, 0, b}, {RT_ICON, 3, 0, c}},
         {b, a}, nullptr},
        {"an image in the group's language before the neutral one",
         {{RT_GROUP_ICON, 1, 0x409, group({{16, 5}})}, {RT_ICON, 5, 0, a}, {RT_ICON, 5, 0x409, b}}, {b}, nullptr},
        {"an image only in another language", {{RT_GROUP_ICON, 1, 0, group({{16, 5}})}, {RT_ICON, 5, 0x407, c}},
         {c}, nullptr},
        {"a group naming an image it lacks", {{RT_GROUP_ICON, 2, 0, group({{16, 1}, {32, 7}})}, {RT_ICON, 1, 0, a}},
         {}, "its icon group 2 names icon image 7, which the program does not hold"},
        {"a group cut short", {{RT_GROUP_ICON, 2, 0, Bytes{0, 0, 1, 0, 3, 0, 1}}}, {},
         "its icon group 2 is cut short or lists no images"},
        {"an empty group", {{RT_GROUP_ICON, 2, 0, group({})}}, {}, "its icon group 2 is cut short or lists no images"},
    };
    for (auto& t : cases) {
        Bytes image = image_with(t.resources);
        Bytes ico;
        std::string reason;
        EXPECT_EQ(icon_file_of_image(image.data(), image.size(), &ico, &reason), t.reason == nullptr) << t.what;
        if (t.reason) {
            EXPECT_EQ(reason, t.reason) << t.what;
            continue;
        }
        ASSERT_EQ(ico.empty(), t.images.empty()) << t.what;
        if (ico.empty()) continue;
        ASSERT_EQ(read_u16le(&ico[4]), t.images.size()) << t.what;
        for (size_t i = 0; i < t.images.size(); i++) {
            // After the 6-byte header each directory entry takes 16 bytes, with the image's size
            // at + 8 and its file offset at + 12: for the first entry, bytes 14 and 18.
            uint32_t size = read_u32le(&ico[6 + 16 * i + 8]), offset = read_u32le(&ico[6 + 16 * i + 12]);
            EXPECT_EQ(Bytes(ico.begin() + offset, ico.begin() + offset + size), t.images[i]) << t.what << " " << i;
        }
    }
}

// The same image with a PE32 optional header, whose data directories start
// 16 bytes earlier (an x86 main executable's).
Bytes as_pe32(Bytes image) {
    uint8_t* opt = &image[PE_AT + 4 + COFF_HEADER_BYTES];
    put_u16le(opt, OPTIONAL_MAGIC_PE32);
    // The count and the 16 directories, 4 + 128 bytes, move down as one block; the ranges overlap,
    // so memcpy would not do. The header's declared size stays as it was, so the section table
    // need not move, and the 16 bytes left over at the end are cleared.
    memmove(opt + OPT32_NUMBER_OF_DIRECTORIES, opt + OPT_NUMBER_OF_DIRECTORIES, 4 + 16 * DATA_DIRECTORY_BYTES);
    memset(opt + OPT_DIRECTORIES + 16 * DATA_DIRECTORY_BYTES - 16, 0, 16);
    return image;
}

TEST(MainIcon, IsReadFromAnX86ImageToo) {
    const Bytes a = bitmap_image(0xA1);
    const Bytes image = as_pe32(image_with({{RT_GROUP_ICON, 1, 0, group({{16, 1}})}, {RT_ICON, 1, 0, a}}));
    Bytes ico;
    std::string reason;
    ASSERT_TRUE(icon_file_of_image(image.data(), image.size(), &ico, &reason)) << reason;
    ASSERT_EQ(ico.size(), 6u + 16 + a.size());
    EXPECT_EQ(Bytes(ico.end() - long(a.size()), ico.end()), a);
}

TEST(MainIcon, CutShortOrDamagedImagesReadAsNoIconOrFail) {
    const Bytes image = image_with({{RT_GROUP_ICON, 1, 0, group({{16, 1}})}, {RT_ICON, 1, 0, bitmap_image(1)},
                                    {RT_VERSION, 1, 0, Bytes(8, 0)}});
    for (size_t n = 0; n < image.size(); n += 7) {
        Bytes cut(image.begin(), image.begin() + n), ico;
        std::string reason;
        // The result is ignored: a cut image may read as no icon or fail, and what matters is that
        // nothing is read past the n bytes of the copy.
        icon_file_of_image(cut.data(), cut.size(), &ico, &reason);
    }
    // Every byte of the resource section set high in turn.
    PeHeaders h;
    ASSERT_TRUE(read_pe_headers(image.data(), image.size(), &h));
    uint32_t rva = 0, size = 0;
    ASSERT_TRUE(pe_directory(image.data(), h, DIRECTORY_RESOURCE, &rva, &size));
    PeSection s;
    ASSERT_TRUE(pe_section_of_rva(image.data(), h, rva, &s));
    for (uint32_t i = 0; i < size; i++) {
        Bytes damaged = image, ico;
        // Subtracting the section's start from the directory's address and adding the raw pointer
        // gives the file offset. The XOR flips the upper four bits, so 0x01 becomes 0xF1 and a
        // small count or offset turns large.
        damaged[s.raw_pointer + (rva - s.virtual_address) + i] ^= 0xF0;
        std::string reason;
        icon_file_of_image(damaged.data(), damaged.size(), &ico, &reason);
        ResourceTree tree;
        ResourceData version;
        std::vector<std::pair<std::u16string, std::u16string>> strings;
        // The version data is parsed only after both calls succeed, since otherwise nothing may
        // have filled it.
        if (open_resource_tree(damaged.data(), damaged.size(), &tree) && first_resource(tree, RT_VERSION, &version))
            version_strings(version.bytes, version.size, &strings);
    }
}

// DER: a tag and its contents, with the long length form past 127 bytes.
Bytes der(uint8_t tag, std::initializer_list<Bytes> parts) {
    Bytes contents;
    for (const Bytes& p : parts) contents.insert(contents.end(), p.begin(), p.end());
    Bytes out = {tag};
    // Up to 127 the length is a single byte; above it 0x82 announces two length bytes, high first:
    // 300 becomes 82 01 2C. Contents must stay below 65536 bytes, as higher bits would be lost.
    if (contents.size() < 0x80) {
        out.push_back(uint8_t(contents.size()));
    } else {
        out.push_back(0x82);
        out.push_back(uint8_t(contents.size() >> 8));
        out.push_back(uint8_t(contents.size()));
    }
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}
Bytes text(uint8_t tag, const std::string& s) { return der(tag, {Bytes(s.begin(), s.end())}); }
// One part of a name: a SET holding a SEQUENCE of type and value. The bytes 0x55 0x04 encode
// 2.5.4, under which 3 is the common name, 6 the country and 10 the organization.
Bytes attribute(uint8_t oid_last, Bytes value) {
    return der(0x31, {der(0x30, {der(0x06, {Bytes{0x55, 0x04, oid_last}}), value})});
}
// The e-mail type lies outside 2.5.4, so attribute() can't build it. SignerSubject expects it to
// be left out of the subject text.
const Bytes EMAIL = der(0x31, {der(0x30, {der(0x06, {Bytes{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01}}),
                                          text(0x16, "a@b.example")})});
Bytes name(std::initializer_list<Bytes> attributes) { return der(0x30, attributes); }
// n must stay below 0x80 to be positive, since a DER INTEGER with its top bit set is negative.
Bytes serial(uint8_t n) { return der(0x02, {Bytes{n}}); }
const Bytes ALGORITHM = der(0x30, {der(0x06, {Bytes{0x2A, 0x86, 0x48}})});

// Fields stand in X.509 order, with the subject behind version, serial, algorithm, issuer and
// validity. The 200 filler bytes take the place of the key and push the lengths past 127, so the
// long form is used.
Bytes certificate(uint8_t number, const Bytes& issuer, const Bytes& subject) {
    Bytes tbs = der(0x30, {der(0xA0, {der(0x02, {Bytes{2}})}), serial(number), ALGORITHM, issuer,
                           der(0x30, {text(0x17, "260101000000Z"), text(0x17, "270101000000Z")}), subject,
                           Bytes(200, 0x05)});
    return der(0x30, {tbs, ALGORITHM, der(0x03, {Bytes{0, 1, 2}})});
}

// certificates holds zero or more certificates one after another, put inside the [0] element as
// they are; sid names the signer, by issuer and serial or by key identifier. The signer's record
// comes after the certificates.
Bytes signed_data(const Bytes& certificates, const Bytes& sid) {
    Bytes signer = der(0x30, {der(0x02, {Bytes{1}}), sid, ALGORITHM});
    Bytes data = der(0x30, {der(0x02, {Bytes{1}}), der(0x31, {ALGORITHM}), der(0x30, {der(0x06, {Bytes{1}})}),
                            der(0xA0, {certificates}), der(0x31, {signer})});
    return der(0x30, {der(0x06, {Bytes{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02}}), der(0xA0, {data})});
}

TEST(SignerSubject, IsTheSubjectOfTheCertificateThatSigned) {
    const Bytes ca = name({attribute(3, text(0x13, "Test CA"))});
    const Bytes signer = name({attribute(6, text(0x13, "GB")), EMAIL, attribute(10, text(0x0C, "Brindlewick Ltd")),
                               attribute(3, text(0x0C, "Brindlewick code signing"))});
    // BMPString units are two bytes, high first: 00 E9 is U+00E9, expected back as UTF-8 C3 A9.
    // Its certificate has serial 1 while the signer names 2, so that case also relies on the
    // fallback to the first certificate.
    const Bytes wide = name({attribute(3, der(0x1E, {Bytes{0x00, 'Q', 0x00, 0xE9}}))});
    Bytes both;
    for (const Bytes& c : {certificate(1, ca, ca), certificate(2, ca, signer)}) both.insert(both.end(), c.begin(), c.end());
    const Bytes by_issuer_and_serial = der(0x30, {ca, serial(2)});
    struct {
        const char* what;
        Bytes pkcs7;
        const char* subject;
    } cases[] = {
        {"the second certificate by issuer and serial", signed_data(both, by_issuer_and_serial),
         "C=GB, O=Brindlewick Ltd, CN=Brindlewick code signing"},
        {"the first when the serial names none", signed_data(both, der(0x30, {ca, serial(9)})), "CN=Test CA"},
        {"the first for a signer named by key identifier", signed_data(both, der(0x80, {Bytes{1, 2, 3}})),
         "CN=Test CA"},
        {"a BMPString", signed_data(certificate(1, ca, wide), by_issuer_and_serial), "CN=Q\xc3\xa9"},
        {"no certificates", signed_data(Bytes(), by_issuer_and_serial), ""},
        {"not SignedData", der(0x30, {der(0x02, {Bytes{1}})}), ""},
    };
    for (auto& c : cases) {
        EXPECT_EQ(signer_subject(c.pkcs7.data(), c.pkcs7.size()), c.subject) << c.what;
        for (size_t n = 0; n < c.pkcs7.size(); n++) {
            Bytes cut(c.pkcs7.begin(), c.pkcs7.begin() + n);
            std::string subject = signer_subject(cut.data(), cut.size());
            // A cut can remove the signer's record and leave the first certificate whole, so that
            // one's subject is allowed beside the right one and none; a partial or garbled text is
            // not.
            EXPECT_TRUE(subject.empty() || subject == c.subject || subject == "CN=Test CA") << c.what << " " << n;
        }
    }
}

TEST(Signature, IsTheCertificateTableTheSecurityDirectoryNames) {
    const Bytes plain = image_with({});
    const Bytes pkcs7 = signed_data(certificate(1, name({attribute(3, text(0x13, "S"))}),
                                                name({attribute(3, text(0x13, "S"))})),
                                    der(0x30, {name({attribute(3, text(0x13, "S"))}), serial(1)}));
    // The 8-byte header: total length, revision 0x0200 and type 2 for PKCS#7 SignedData. The
    // length counts the header too, so it is filled in once the contents are appended.
    Bytes table = {0, 0, 0, 0, 0, 2, 2, 0};
    table.insert(table.end(), pkcs7.begin(), pkcs7.end());
    put_u32le(table.data(), uint32_t(table.size()));
    const size_t directory = PE_AT + 4 + COFF_HEADER_BYTES + OPT_DIRECTORIES + 8 * DIRECTORY_SECURITY;
    struct {
        const char* what;
        uint32_t offset, size;
        bool read, present;
        const char* subject;
    } cases[] = {
        {"none", 0, 0, true, false, ""},
        {"after the last section", uint32_t(plain.size()), uint32_t(table.size()), true, true, "CN=S"},
        {"past the file", uint32_t(plain.size()), uint32_t(table.size() + 1), false, false, ""},
        {"too small for its header", uint32_t(plain.size()), 4, false, false, ""},
    };
    for (auto& c : cases) {
        Bytes image = plain;
        // The table is appended in each case, so "none" shows that the directory entry decides,
        // not the bytes at the end. Unlike other directories, this one holds a file offset, which
        // is why plain.size() serves as its address.
        image.insert(image.end(), table.begin(), table.end());
        put_u32le(&image[directory], c.offset);
        put_u32le(&image[directory + 4], c.size);
        SignatureFacts facts;
        std::string reason;
        EXPECT_EQ(read_signature(image.data(), image.size(), &facts, &reason), c.read) << c.what;
        // A refused table must also leave present false and the subject empty.
        EXPECT_EQ(facts.present, c.present) << c.what;
        EXPECT_EQ(facts.subject, c.subject) << c.what;
    }
}

}  // namespace
