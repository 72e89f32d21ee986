// What must hold of certificates and of signed and encrypted messages, whatever bytes they are made of.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "cert/certificate.h"
#include "cert/certificate_store.h"
#include "core/text.h"
#include "email/email_reader.h"
#include "email/smime_reader.h"
#include "laws.h"
#include "mime/transfer_coding.h"

namespace laws {

// Fuzz, to whom the seeds are encrypted and who signed them. Made for this file, and short for speed.
inline constexpr std::string_view kFuzzCertificate = R"(-----BEGIN CERTIFICATE-----
MIICTTCCAbagAwIBAgIBATANBgkqhkiG9w0BAQsFADAwMQ0wCwYDVQQDDARGdXp6
MR8wHQYJKoZIhvcNAQkBFhBmdXp6QGV4YW1wbGUub3JnMCAXDTI2MTEyMzAyMzAw
OFoYDzIxMjYxMDMwMDIzMDA4WjAwMQ0wCwYDVQQDDARGdXp6MR8wHQYJKoZIhvcN
AQkBFhBmdXp6QGV4YW1wbGUub3JnMIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKB
gQDjZSXOmdNlrJQIp9+I1R0BdbAqpTk5EQd9vGP/UagtRYEDZWTV2ZutbDC54BOm
JBMQSIK5rCNK1GdBVHFY00wGEsdDIjLk3uXQUy7jzSGtsDtE/I0kUJ6rH1ju08jZ
HnGm1qNMfn/0BTLDfGJDf6+S2n4u7gEAMeJC4qqz6LX2zwIDAQABo3UwczAdBgNV
HQ4EFgQUUtCJzXj6PtZpMfrS9AXikkwEjUQwHwYDVR0jBBgwFoAUUtCJzXj6PtZp
MfrS9AXikkwEjUQwDwYDVR0TAQH/BAUwAwEB/zATBgNVHSUEDDAKBggrBgEFBQcD
BDALBgNVHQ8EBAMCBaAwDQYJKoZIhvcNAQELBQADgYEAXjlZE3xtjKg7qa9IxFC0
6jM8gHJ03YfPXuul2BiH6iTpNh79zBx2qTCoutgLaxeoL9nBVIBXX5A6qbb7Nkil
7GCe8x9eSoKkz8E6gEFt1l/8d+s5anOjcfmN9s5U6ZhPCDeEBMTau6jPNakaf37n
14/IKlfWTy8yq5wfh5pwDt0=
-----END CERTIFICATE-----
)";
inline constexpr std::string_view kFuzzKey = R"(-----BEGIN PRIVATE KEY-----
MIICdgIBADANBgkqhkiG9w0BAQEFAASCAmAwggJcAgEAAoGBAONlJc6Z02WslAin
34jVHQF1sCqlOTkRB328Y/9RqC1FgQNlZNXZm61sMLngE6YkExBIgrmsI0rUZ0FU
cVjTTAYSx0MiMuTe5dBTLuPNIa2wO0T8jSRQnqsfWO7TyNkecabWo0x+f/QFMsN8
YkN/r5Lafi7uAQAx4kLiqrPotfbPAgMBAAECgYBlGALG5vxkp2TotDlcy+IpU/kN
/IaEKF38OFT8nYD3H39L0zgRGr1rTD4dZNFXe5I+Gv6DLVRDYErHcJMzujyBYBy1
sRc4kv0D3PA5vi4wi8fzUNtuLnuZQqE3ZqJ4fUNJQdUlgiLNv9V2lb6L8USv8V8i
0vDF2ZBVCG12Cq7sgQJBAPe6IPgEf6RxsYKdwQ1AW5sungmY1a1cNFmaCdzZtIcx
MiU1z+Y/73ajjvxrArZzQzYRwgDddVggQ0x9ga6cPZUCQQDq/TJZ3Z3LED8zpDI6
QelmyyYZNCPQTPCIOCDslb2L5tkGEncwSXAUOYjAKrD44yvhlbhClMY53JSq0fjM
QyHTAkEAm7r/pMq3Lzpl2/Wt+dWegOSCZwgUM8JGCpniX1rguSg9HNVCV72TnSJe
7eGbt/SnqOLq8b5GWVsW04wGrSz9LQJABVpxTDTNRHQBTJbgAg3AWHQmUQqsCjHG
hQPqVBlxMP+4T/gZuQLjR8Krx9zxHSpntILpqLKk9Wp+BIo2Bck9uwJABQsfXHV3
Vt7vZ1l3OA1HTvlgVeD5EZ3uyrqvZJRFCt3LfsnOW9XXKme0fHXKgL7ShWqTDns1
u3ERFQazHcdUCQ==
-----END PRIVATE KEY-----
)";
inline constexpr std::string_view kSignedText = "Content-Type: text/plain\r\n\r\nsigned";

inline void setUpStores() {
  static std::string folder;
  const bool isNew = folder.empty();
  if (isNew) {
    folder = "/tmp/qvfuzzXXXXXX";
    require(mkdtemp(folder.data()) != nullptr, "there is a folder");
  }
  qv::setCertificateStoreRoot(folder);
  if (!isNew) return;
  std::atexit([] { std::filesystem::remove_all(folder); });
  std::string error;
  const qv::Certificate fuzz(qv::CertContext::fromFileBytes(kFuzzCertificate, error), nullptr);
  const auto store = qv::CertificateStore::openCurrentUserStore(false, nullptr);
  require(store && store->addWithKey(fuzz, kFuzzKey), "the key is there");
}

inline void checkCertificate(std::string_view bytes) {
  std::string error;
  const qv::CertContextPtr file = qv::CertContext::fromFileBytes(bytes, error);
  require(file != nullptr || !error.empty(), "a failure has its reason");
  const qv::Certificate certificate(qv::ContentCoding::encodeBase64ToBuffer(bytes), nullptr);
  require(!certificate.matchesEmail(""), "no address matches nobody");
  if (certificate.isEmpty()) {
    require(!certificate.matchesEmail("a") && !certificate.isUsableForEmail(), "nothing matches nothing");
    return;
  }
  const qv::StringBuffer encoded = certificate.getEncoded();
  const qv::Certificate again(encoded, nullptr);
  require(again.getEncoded() == encoded, "a certificate crosses as it is");
  require(again.subjectDn() == certificate.subjectDn(), "with its names");
  require(certificate.isUsableForEmail() ==
              ((!certificate.usage().hasExtendedKeyUsage || certificate.usage().emailProtection) &&
               certificate.getSubjectAttribute("E").find('@') != std::string_view::npos),
          "for e-mail is what has an address and no other purpose");
  const qv::CertContext& context = *certificate.context();
  for (const auto& attribute : certificate.subjectAttributes()) {
    require(qv::findText(certificate.subjectDn(), attribute->value()) != std::string_view::npos,
            "an attribute is a piece of the name");
  }
  (void)context.serialNumber();
  (void)context.validFrom();
  (void)context.validTo();
  (void)context.signatureAlgorithm();
  require(context.fileStem().size() == 40, "every certificate has its file name");
}

inline void checkCounts(const qv::ReceivedSecurity& found) {
  const int layers = found.numPartsSigned + found.numPartsEncrypted;
  require(found.securityFound == (layers > 0), "a layer is found or not");
  require(layers <= static_cast<int>(qv::kMaxLayersInMessage), "no more layers than the limit");
  require(!found.whollySigned || !found.signedBy.empty(), "wholly signed by somebody");
  require(!found.whollyEncrypted || !found.encryptedBy.empty(), "wholly encrypted for somebody");
  require(found.decrypted || found.numPartsEncrypted > 0, "only what is encrypted stays closed");
  require(found.signaturesValid || found.numPartsSigned > 0, "only what is signed does not fit");
}

/// The first byte says how the others become a message: as it is, as a PKCS #7 entity of either kind, or as
/// the signature beside a text.
inline void checkSecureMessage(std::string_view input) {
  setUpStores();
  if (input.empty()) return;
  const std::string bytes(input.substr(1));
  std::string text = bytes;
  const unsigned kind = static_cast<unsigned char>(input[0]) % 4;
  const std::string entity = "Content-Type: application/pkcs7-mime; smime-type=";
  if (kind == 1) text = entity + "signed-data\r\n\r\n" + bytes;
  if (kind == 2) text = entity + "enveloped-data\r\n\r\n" + bytes;
  if (kind == 3) {
    text = "Content-Type: multipart/signed; boundary=\"=_b_\"\r\n\r\n--=_b_\r\n" + std::string(kSignedText) +
           "\r\n--=_b_\r\nContent-Type: application/pkcs7-signature\r\nContent-Transfer-Encoding: "
           "base64\r\n\r\n" +
           qv::ContentCoding::encodeBase64ToBuffer(bytes).str() + "\r\n--=_b_--\r\n";
  }
  const auto email = qv::createFromMimeText(text, {.processSecurity = true}, nullptr);
  require(email != nullptr, "every message is read");
  const qv::ReceivedSecurity& found = email->receivedSecurity();
  checkCounts(found);
  qv::StringBuffer written;
  email->writeMime(written, {});

  // A first layer that did not open is as it came.
  const bool isClosed = found.signedBy.empty() && found.encryptedBy.empty();
  if ((kind == 1 || (kind == 2 && !found.decrypted)) && isClosed && !bytes.empty()) {
    require(email->body().data().view() == bytes, "a failed layer stays as it came");
  }
  if (kind == 3 && found.whollySigned)
    require(email->getBody() == "signed", "what is signed is what is shown");
}

}  // namespace laws
