#include "platform/cert_bundle.h"

#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/private_files.h"
#include "platform/private_keys.h"

namespace qv {
namespace {

using ossl::Owned;
using CertContextPtr = std::shared_ptr<const CertContext>;

constexpr std::size_t kLargestFile = std::size_t{1} << 20;
/// A key is made of a password in rounds. Programs write some thousands of them, the most careful a million;
/// a file that asks for more would keep its reader busy for as long as it likes.
constexpr long kMostRounds = 5'000'000;
constexpr std::string_view kTooMuchWork = "It asks for too much work";
constexpr std::string_view kWrongPassword = "The password is not the right one";

bool isPem(std::string_view bytes) {
  return bytes.find("-----BEGIN ") != std::string_view::npos;
}
bool hasPemKey(std::string_view text) {
  return text.find("PRIVATE KEY-----") != std::string_view::npos;
}
bool hasEncryptedPemKey(std::string_view text) {
  return text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos ||
         text.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos;
}

// Null, without an error, when it is none.
Owned<PKCS12> parsePkcs12(std::string_view bytes) {
  Owned<PKCS12> parsed(PKCS12_init_ex(NID_pkcs7_data, ossl::context(), nullptr));
  PKCS12* target = parsed.get();
  const Owned<BIO> bio = ossl::readerOf(bytes);
  // This function alone keeps the library context, which the old ciphers need.
  if (target != nullptr && (!bio || d2i_PKCS12_bio(bio.get(), &target) == nullptr)) {
    if (target == nullptr) (void)parsed.release();  // OpenSSL freed it as it failed
    parsed.reset();
  }
  ossl::takeErrorText();
  return parsed;
}

// A library that wants a terminated text gets a copy that is wiped.
void copyPassword(std::string_view password, Secret& copy) {
  copy.bytes.reserve(password.size() + 1);
  copy.bytes = password;
}

/// How the library is told a password: some programs write none where it is empty.
struct KnownPassword {
  const char* text = nullptr;
  int size = 0;
};

template <typename Parameters>
Owned<Parameters> unpack(const ASN1_STRING* text, const ASN1_ITEM* item) {
  return Owned<Parameters>(static_cast<Parameters*>(ASN1_item_unpack(text, item)));
}

// How many rounds an algorithm makes a key of a password with; 0 where it does not say.
long roundsOf(const X509_ALGOR* algorithm) {
  const ASN1_OBJECT* kind = nullptr;
  int type = 0;
  const void* value = nullptr;
  X509_ALGOR_get0(&kind, &type, &value, algorithm);
  if (type != V_ASN1_SEQUENCE) return 0;
  const auto* text = static_cast<const ASN1_STRING*>(value);
  if (OBJ_obj2nid(kind) == NID_pbes2) {
    const auto both = unpack<PBE2PARAM>(text, ASN1_ITEM_rptr(PBE2PARAM));
    if (!both) return 0;
    X509_ALGOR_get0(&kind, &type, &value, both->keyfunc);
    if (OBJ_obj2nid(kind) != NID_id_pbkdf2 || type != V_ASN1_SEQUENCE) return 0;
    const auto inner =
        unpack<PBKDF2PARAM>(static_cast<const ASN1_STRING*>(value), ASN1_ITEM_rptr(PBKDF2PARAM));
    return inner ? ASN1_INTEGER_get(inner->iter) : 0;
  }
  const auto old = unpack<PBEPARAM>(text, ASN1_ITEM_rptr(PBEPARAM));
  return old ? ASN1_INTEGER_get(old->iter) : 0;
}

// A number that cannot be had is -1.
bool isTooMuchWork(long rounds) {
  return rounds < 0 || rounds > kMostRounds;
}

// Whether the work is too much that the message authentication code asks for.
bool isTooMuchWork(const PKCS12* file) {
  const ASN1_INTEGER* rounds = nullptr;
  PKCS12_get0_mac(nullptr, nullptr, nullptr, &rounds, file);
  return rounds != nullptr && isTooMuchWork(ASN1_INTEGER_get(rounds));
}

// Whether the password is that of the file, by that code.
bool opensWith(PKCS12* file, const Secret& password, KnownPassword& known) {
  known = {password.bytes.c_str(), static_cast<int>(password.bytes.size())};
  bool isRight = PKCS12_verify_mac(file, known.text, known.size) == 1;
  if (!isRight && password.bytes.empty()) {
    known = {};
    isRight = PKCS12_verify_mac(file, nullptr, 0) == 1;
  }
  ossl::takeErrorText();
  return isRight;
}

/// What a PKCS #12 file holds: its certificates, and its first key.
class Pkcs12Reader {
 public:
  explicit Pkcs12Reader(const KnownPassword& password) : password_(password) {}

  // False when something in it cannot be opened, or only with too much work. What lies in bags inside of bags
  // is left out.
  bool read(const PKCS12* file) {
    const Owned<STACK_OF(PKCS7)> safes(PKCS12_unpack_authsafes(file));
    isWhole_ = safes != nullptr;
    for (int i = 0; safes && i < sk_PKCS7_num(safes.get()); ++i) {
      const Owned<STACK_OF(PKCS12_SAFEBAG)> bags(open(sk_PKCS7_value(safes.get(), i)));
      isWhole_ = isWhole_ && bags;
      for (int k = 0; bags && k < sk_PKCS12_SAFEBAG_num(bags.get()); ++k) {
        take(sk_PKCS12_SAFEBAG_value(bags.get(), k));
      }
    }
    return isWhole_;
  }

  std::vector<CertContextPtr> certificates;
  Owned<EVP_PKEY> key;

 private:
  // False when this is too much work, with all that was done before it.
  bool takeOn(long rounds) noexcept {
    if (isTooMuchWork(rounds) || rounds > roundsLeft_) return false;
    roundsLeft_ -= rounds;
    return true;
  }

  STACK_OF(PKCS12_SAFEBAG) * open(PKCS7* safe) {
    if (PKCS7_type_is_data(safe)) return PKCS12_unpack_p7data(safe);
    if (!PKCS7_type_is_encrypted(safe)) return nullptr;
    if (!takeOn(roundsOf(safe->d.encrypted->enc_data->algorithm))) return nullptr;
    return PKCS12_unpack_p7encdata(safe, password_.text, password_.size);
  }

  void take(const PKCS12_SAFEBAG* bag) {
    const int kind = PKCS12_SAFEBAG_get_nid(bag);
    if (kind == NID_certBag && PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
      const Owned<X509> certificate(PKCS12_SAFEBAG_get1_cert(bag));
      CertContextPtr context = certificate ? ossl::contextOf(certificate.get()) : nullptr;
      if (context) certificates.push_back(std::move(context));
    } else if (kind == NID_keyBag && !key) {
      takeKey(PKCS12_SAFEBAG_get0_p8inf(bag));
    } else if (kind == NID_pkcs8ShroudedKeyBag && !key) {
      takeEncryptedKey(bag);
    }
  }

  void takeEncryptedKey(const PKCS12_SAFEBAG* bag) {
    const X509_ALGOR* algorithm = nullptr;
    X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
    Owned<PKCS8_PRIV_KEY_INFO> opened;
    if (takeOn(roundsOf(algorithm))) {
      opened.reset(PKCS12_decrypt_skey_ex(bag, password_.text, password_.size, ossl::context(), nullptr));
    }
    takeKey(opened.get());
  }

  // `opened` may be null.
  void takeKey(const PKCS8_PRIV_KEY_INFO* opened) {
    if (opened != nullptr) key.reset(EVP_PKCS82PKEY_ex(opened, ossl::context(), nullptr));
    isWhole_ = isWhole_ && key;
  }

  KnownPassword password_;
  long roundsLeft_ = kMostRounds;  // a file may have any number of parts, each encrypted for itself
  bool isWhole_ = false;
};

bool writePem(EVP_PKEY* key, Secret& pem, std::string& error) {
  const Owned<BIO> bio(BIO_new(BIO_s_secmem()));  // wiped as it is freed
  char* text = nullptr;
  if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    error = "private key: " + ossl::takeErrorText();
    return false;
  }
  const long size = BIO_get_mem_data(bio.get(), &text);
  pem.bytes.assign(text, static_cast<std::size_t>(size));
  return true;
}

// Makes the bundle of what a file held.
bool choose(std::vector<CertContextPtr>& certificates, EVP_PKEY* key, CertBundle& bundle,
            std::string& error) {
  std::string ignored;
  const auto isWanted = [&](const CertContextPtr& each) {
    return each && (key == nullptr || ossl::belongTogether(*each, key, ignored));
  };
  const auto found = std::find_if(certificates.begin(), certificates.end(), isWanted);
  if (found == certificates.end()) {
    error = key == nullptr ? "There is no certificate in it" : "There is no certificate for the key in it";
    return false;
  }
  bundle.certificate = *found;
  bundle.numOthers = certificates.size() - 1;
  return key == nullptr || writePem(key, bundle.key, error);
}

bool readPkcs12(const Owned<PKCS12>& file, std::string_view password, CertBundle& bundle,
                std::string& error) {
  Secret copy;
  copyPassword(password, copy);
  KnownPassword known;
  if (isTooMuchWork(file.get())) {
    error = kTooMuchWork;
    return false;
  }
  if (copy.bytes.find('\0') != std::string::npos || !opensWith(file.get(), copy, known)) {
    error = kWrongPassword;
    return false;
  }
  Pkcs12Reader reader(known);
  const bool isWhole = reader.read(file.get());
  const std::string fault = ossl::takeErrorText(kTooMuchWork);
  if (!isWhole) {
    error = fault;
    return false;
  }
  return choose(reader.certificates, reader.key.get(), bundle, error);
}

bool readPem(std::string_view text, std::string_view password, CertBundle& bundle, std::string& error) {
  std::vector<std::string> faults;
  std::vector<CertContextPtr> certificates = CertContext::allFromPem(text, faults);
  if (!hasPemKey(text)) return choose(certificates, nullptr, bundle, error);
  const Owned<EVP_PKEY> key = ossl::parseKey(text, password, error);
  if (key) return choose(certificates, key.get(), bundle, error);
  if (hasEncryptedPemKey(text)) error = kWrongPassword;
  return false;
}

bool readFile(std::string_view path, Secret& bytes, std::string& error) {
  return private_files::readFile(std::string(path), kLargestFile, bytes.bytes, error);
}

}  // namespace

bool readBundle(std::string_view path, std::string_view password, CertBundle& bundle, std::string& error) {
  Secret file;
  if (!readFile(path, file, error)) return false;
  if (isPem(file.bytes)) return readPem(file.bytes, password, bundle, error);
  if (const Owned<PKCS12> pkcs12 = parsePkcs12(file.bytes)) {
    return readPkcs12(pkcs12, password, bundle, error);
  }
  bundle.certificate = CertContext::fromDer(file.bytes, error);
  return bundle.certificate != nullptr;
}

bool needsPassword(std::string_view path) {
  Secret file;
  std::string error;
  if (!readFile(path, file, error)) return false;
  if (isPem(file.bytes)) return hasEncryptedPemKey(file.bytes);
  const Owned<PKCS12> pkcs12 = parsePkcs12(file.bytes);
  KnownPassword known;
  return pkcs12 && !isTooMuchWork(pkcs12.get()) && !opensWith(pkcs12.get(), Secret(), known);
}

bool writeBundle(std::string_view path, const CertContext& certificate, std::string_view password,
                 std::string& error) {
  // The library's own number of rounds is that of the year 2000.
  constexpr int kRounds = 100'000;
  Secret copy;
  copyPassword(password, copy);
  if (copy.bytes.find('\0') != std::string::npos) {
    error = "A password cannot hold a zero byte";
    return false;
  }
  const Owned<EVP_PKEY> key = ossl::loadKey(certificate, error);
  if (!key) return false;
  const Owned<PKCS12> file(PKCS12_create_ex(copy.bytes.c_str(), nullptr, key.get(), ossl::x509Of(certificate),
                                            nullptr, NID_aes_256_cbc, NID_aes_256_cbc, kRounds, kRounds, 0,
                                            ossl::context(), nullptr));
  const int size = file ? i2d_PKCS12(file.get(), nullptr) : 0;
  if (size <= 0) {
    error = ossl::takeErrorText();
    return false;
  }
  std::string der(static_cast<std::size_t>(size), '\0');
  auto* to = reinterpret_cast<unsigned char*>(der.data());
  i2d_PKCS12(file.get(), &to);
  return private_files::writePrivate(std::string(path), der, nullptr, error);
}

}  // namespace qv
