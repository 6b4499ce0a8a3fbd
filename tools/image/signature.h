// Whether an image carries an Authenticode signature, and whose: the
// certificate table that the security data directory points to, and in its
// PKCS#7 SignedData the subject of the certificate that signed. Only what
// `info` shows; nothing here checks a signature. Pure.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

struct SignatureFacts {
    bool present = false;
    uint32_t bytes = 0;          // the certificate table's size
    uint16_t type = 0;           // of its first certificate (2: PKCS#7 SignedData)
    std::string subject;         // "CN=..., O=...": the signer's, empty when it cannot be read
};

// False with a one-line reason when the security directory points outside
// the file; a certificate whose subject does not read leaves `subject`
// empty.
bool read_signature(const uint8_t* image, size_t size, SignatureFacts* facts, std::string* reason);

// The subject of the signer of a DER-encoded PKCS#7 ContentInfo holding
// SignedData, as "CN=..., O=..." in the name's order (the attributes
// CN, O, OU, L, ST, C); empty when it does not read.
std::string signer_subject(const uint8_t* der, size_t size);
