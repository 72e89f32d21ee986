// Where certificates are kept, found and added.
#include "cert/certificate_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cert/qv_crypt.h"
#include "support/log_lines.h"
#include "support/test_certificates.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using qv_test::Identity;
using qv_test::jane;
using qv_test::LogLines;
using qv_test::makeIdentity;

constexpr auto kUser = CertStoreSpec::kUserRoot, kMachine = CertStoreSpec::kMachineRoot;

class CertificateStoreTest : public testing::Test {
 protected:
  CertificateStoreTest() { fs::create_directory(stores_ / ""); }
  std::size_t fileCount(const std::string& folder) {
    return fs::exists(folder) ? static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}))
                              : 0;
  }
  static unsigned modeOf(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
  }
  std::string my() const { return stores_ / "current_user/my"; }
  std::string received() const {
    return stores_ / ("local_machine/registry/" + std::string(kReceivedCertificatesPath));
  }

  qv_test::TemporaryStores stores_;
  LogLines log_;
};

TEST_F(CertificateStoreTest, OpensWhatASpecSays) {
  fs::create_directories(stores_ / "current_user/registry/a/b");
  const std::string file = stores_ / "file.pem";
  const struct {
    CertStoreSpec spec;
    std::string description;  // empty: cannot be opened
  } rows[] = {
      {{1, 1}, "(registry) HKEY_CURRENT_USER/[Current User Certificate Store]"},
      {{2, 2}, "(registry) HKEY_LOCAL_MACHINE/[Local Machine Certificate Store]"},
      {{3, 0, file}, "(file) " + file},
      {{4, 1, "a/b"}, "(registry) HKEY_CURRENT_USER/a/b"},
      {{4, 1, "/a//b/"}, "(registry) HKEY_CURRENT_USER//a//b/"},
      {{4, 2, "a/b"}, ""},
      {{4, 1, "a/c"}, ""},
      {{4, 1, "a/../a/b"}, ""},
      {{4, 1, "../registry/a"}, ""},
      {{4, 1, std::string_view("a\0b", 3)}, ""},
      {{3, 0, "/no/such/folder/file"}, ""},
      {{4, 3, "a/b"}, ""},
      {{5, 1}, ""},
      {{0, 0}, ""},
  };
  for (const auto& row : rows) {
    const auto store = CertificateStore::open(row.spec, true, log_.get());
    EXPECT_EQ(store ? store->describe().str() : "", row.description)
        << row.spec.kind() << " " << row.spec.path();
    if (store) EXPECT_TRUE(store->spec() == row.spec);
  }
}

TEST_F(CertificateStoreTest, TheFirstCreatedStoreDescribesItselfAsUnknown) {
  for (const char* description : {"unknown", "(registry) HKEY_LOCAL_MACHINE/x/y"}) {
    const auto store = CertificateStore::openOrCreateLocalMachineRegistryStore("x/y", log_.get());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->describe().view(), description);
  }
  EXPECT_EQ(modeOf(stores_ / "local_machine/registry/x/y"), 0700U);
  EXPECT_EQ(CertificateStore::openOrCreateLocalMachineRegistryStore("x/../../../z", log_.get()), nullptr);
  EXPECT_FALSE(fs::exists(stores_ / "z"));
}

TEST_F(CertificateStoreTest, ListsStoresAsText) {
  EXPECT_EQ(CertStoreSpec::listText(QV_Crypt::defaultStoreList()).view(),
            "2,2,,4,2,U29mdHdhcmUvUXVvcnZlbC9TeXN0ZW1DZXJ0aWZpY2F0ZXM=,"
            "4,1,U29mdHdhcmUvTWljcm9zb2Z0L1N5c3RlbUNlcnRpZmljYXRlcy9BZGRyZXNzQm9vaw==,1,1,");
  EXPECT_EQ(CertStoreSpec::listText({}).view(), "");
}

TEST_F(CertificateStoreTest, AddsWhatIsNotThereYet) {
  const Identity older = makeIdentity({.serial = 1, .from = 900000000});
  const Identity newer = makeIdentity({.serial = 1, .from = 1100000000});
  const struct {
    const Identity& added;
    const char* last;
    const Identity& kept;
  } rows[] = {
      {jane(), "Successfully added certificate to certificate store.", jane()},
      {jane(), "Certificate already exists in store, no need to add.", jane()},
      {older, "Certificate already exists in store, no need to add.", jane()},
      {newer, "Successfully added certificate to certificate store.", newer},
  };
  const std::string file = stores_ / "store.pem";
  for (const CertStoreSpec& spec : {CertStoreSpec(1, 1), CertStoreSpec(3, 0, file)}) {
    for (const bool isReopened : {true, false}) {
      fs::remove_all(my());
      fs::remove(file);
      auto store = CertificateStore::open(spec, false, log_.get());
      for (const auto& row : rows) {
        log_.clear();
        const Certificate certificate = row.added.certificate();
        EXPECT_TRUE(store->addCertificate(&certificate));
        EXPECT_TRUE(log_.holds({"adding_cert: US, Jane Roe, jane@example.org",
                                "cert_store_location: " + store->describe().str(), row.last}));
        if (isReopened) store.reset();
        if (isReopened) store = CertificateStore::open(spec, false, log_.get());
        const auto found = store->findByEmail("jane@EXAMPLE.org");
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->getEncoded().view(), row.kept.base64()) << row.last;
        if (spec.kind() == 1) EXPECT_EQ(fileCount(my()), 1U);
      }
    }
  }
}

TEST_F(CertificateStoreTest, RefusesWhatCannotBeAdded) {
  const auto store = CertificateStore::openCurrentUserStore(true, log_.get());
  EXPECT_FALSE(store->addCertificate(nullptr));
  const Certificate none("", nullptr);
  EXPECT_FALSE(store->addCertificate(&none));
  const Certificate good = jane().certificate();
  EXPECT_FALSE(store->addCertificate(&good));
  EXPECT_TRUE(log_.holds({"NULL value passed to addCertificate", "addCertificate internal error",
                          "(addCertificate)The certificate store is open for reading only"}));
  EXPECT_FALSE(fs::exists(my()));
  // Where a file stands, no directory can.
  writeFile(stores_ / "current_user", "x");
  const auto other = CertificateStore::openCurrentUserStore(false, log_.get());
  EXPECT_FALSE(other && other->addCertificate(&good));
}

TEST_F(CertificateStoreTest, FindsTheFirstThatMatches) {
  fs::create_directories(my());
  const std::vector<qv_test::Recipe::Attribute> bare{{"CN", "jane@example.org"}};
  const Identity notUsable = makeIdentity({.subject = bare, .serial = 2});
  const Identity forServers = makeIdentity({.extensions = {{"extendedKeyUsage", "serverAuth"}}, .serial = 3});
  const Identity usable = makeIdentity({.serial = 4});
  writeFile(my() + "/a.cer", notUsable.der);
  writeFile(my() + "/b.cer", forServers.der);
  writeFile(my() + "/c.pem", usable.certificate().context()->pem());
  writeFile(my() + "/d.crt", jane().der);
  const auto store = CertificateStore::openCurrentUserStore(true, log_.get());
  EXPECT_EQ(store->findByEmail("jane@example.org")->context()->serialNumber(), "02");
  EXPECT_EQ(store->findUsableByEmail("jane@example.org")->context()->serialNumber(), "04");
  EXPECT_EQ(store->findByEmail(""), nullptr);
  EXPECT_EQ(store->findUsableByEmail(""), nullptr);
  EXPECT_EQ(store->findByEmail("nobody"), nullptr);
}

TEST_F(CertificateStoreTest, SkipsWhatItCannotRead) {
  fs::create_directories(my() + "/folder.cer");
  const std::string pem = jane().certificate().context()->pem();
  writeFile(my() + "/empty.cer", "");
  writeFile(my() + "/half.cer", std::string_view(jane().der).substr(0, jane().der.size() / 2));
  writeFile(my() + "/half.pem", std::string_view(pem).substr(0, pem.size() / 2));
  writeFile(my() + "/huge.cer", std::string(CertStorage::kLargestFile + 1, 'x'));
  writeFile(my() + "/other.txt", "no certificate, and not asked");
  writeFile(my() + "/.qv1.tmp", "of somebody who is writing");
  fs::create_symlink("/no/such/file", my() + "/link.cer");
  ASSERT_EQ(mkfifo((my() + "/pipe.cer").c_str(), 0600), 0);
  writeFile(my() + "/z.cer", jane().der);
  const auto store = CertificateStore::openCurrentUserStore(true, log_.get());
  EXPECT_NE(store->findByEmail("jane@example.org"), nullptr);
  EXPECT_EQ(log_.count("Skipped what holds no certificate that can be read"), 7U);
  EXPECT_TRUE(log_.holds({"cert_file: " + my() + "/half.pem", "reason: half a certificate"}));

  // A file store loses only what is damaged.
  const std::string file = stores_ / "store.pem";
  writeFile(file, "-----BEGIN CERTIFICATE-----\nMIIB\n" + pem +
                      "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n" +
                      qv_test::max().certificate().context()->pem() + pem.substr(0, 80));
  log_.clear();
  const auto files = CertificateStore::openFileStore(file, true, log_.get());
  EXPECT_NE(files->findByEmail("jane@example.org"), nullptr);
  EXPECT_NE(files->findByEmail("max@example.net"), nullptr);
  EXPECT_EQ(log_.count("cert_file: " + file), 3U);
}

TEST_F(CertificateStoreTest, KeepsKeysToTheirOwner) {
  stores_.give(jane());
  EXPECT_EQ(modeOf(stores_ / "current_user"), 0700U);
  EXPECT_EQ(modeOf(my() + "/keys"), 0700U);
  ASSERT_EQ(fileCount(my() + "/keys"), 1U);
  const std::string key = fs::directory_iterator(my() + "/keys")->path();
  EXPECT_EQ(modeOf(key), 0600U);

  const auto store = CertificateStore::openCurrentUserStore(false, log_.get());
  EXPECT_FALSE(store->addWithKey(jane().certificate(), qv_test::max().keyPem));
  EXPECT_FALSE(store->addWithKey(jane().certificate(), "-----BEGIN PRIVATE KEY-----\nAAAA\n"));
  EXPECT_EQ(contentsOf(key), jane().keyPem);
  EXPECT_FALSE(CertificateStore::openFileStore(stores_ / "f", false, log_.get())
                   ->addWithKey(jane().certificate(), jane().keyPem));
}

TEST_F(CertificateStoreTest, UsesOnlyKeysThatAreGoodAndItsOwn) {
  stores_.give(jane());
  const std::string key = fs::directory_iterator(my() + "/keys")->path();
  const std::string encrypted =
      "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
      "MIGjMF8GCSqGSIb3DQEFDTBSMDEGCSqGSIb3DQEFDDAkBBDZ1Sc3CmYyT4+8eXYl\n-----END ENCRYPTED PRIVATE "
      "KEY-----\n";
  const struct {
    const char* what;
    std::string bytes;
    mode_t mode;
    bool works;
    const char* reason;
  } rows[] = {
      {"good", jane().keyPem, 0600, true, ""},
      {"read-only", jane().keyPem, 0400, true, ""},
      {"open to the group", jane().keyPem, 0640, false, "others may read the file"},
      {"open to all", jane().keyPem, 0644, false, "others may read the file"},
      {"another certificate's", qv_test::max().keyPem, 0600, false, "private key: "},
      {"half", jane().keyPem.substr(0, 500), 0600, false, "private key: "},
      {"empty", "", 0600, false, "private key: "},
      {"behind a pass phrase", encrypted, 0600, false, "private key: "},
      {"huge", std::string(70000, 'x'), 0600, false, "too large"},
  };
  for (const auto& row : rows) {
    fs::remove(key);
    writeFile(key, row.bytes);
    chmod(key.c_str(), row.mode);
    log_.clear();
    BinaryData signature;
    const Certificate certificate = jane().certificate();
    EXPECT_EQ(QV_Crypt(log_.get()).createDetachedSignature(&certificate, "text", signature), row.works)
        << row.what;
    EXPECT_EQ(signature.empty(), !row.works) << row.what;
    EXPECT_NE(log_.text().find(row.reason), std::string::npos) << row.what << log_.text();
    EXPECT_EQ(log_.text().find(jane().keyPem.substr(40, 40)), std::string::npos) << row.what;
  }
}

TEST_F(CertificateStoreTest, AFileStoreIsOpenOnce) {
  const std::string file = stores_ / "store.pem";
  auto store = CertificateStore::openFileStore(file, false, log_.get());
  const Certificate certificate = jane().certificate();
  for (const bool isSaved : {false, true}) {
    if (isSaved) EXPECT_TRUE(store->addCertificate(&certificate));
    EXPECT_EQ(CertificateStore::openFileStore(file, true, log_.get()), nullptr);
  }
  store.reset();
  EXPECT_NE(CertificateStore::openFileStore(file, true, log_.get()), nullptr);
  EXPECT_EQ(fileCount(stores_ / ""), 1U);
}

// As two processes would: each through a store of its own.
TEST_F(CertificateStoreTest, ManyMayAddAtOnce) {
  std::vector<Identity> identities;
  for (int i = 0; i < 20; ++i) identities.push_back(makeIdentity({.serial = i + 100}));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&identities] {
      for (const Identity& each : identities) {
        const auto store =
            CertificateStore::openOrCreateLocalMachineRegistryStore(kReceivedCertificatesPath, nullptr);
        const Certificate certificate = each.certificate();
        EXPECT_TRUE(store->addCertificate(&certificate));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(fileCount(received()), identities.size());
  const auto store =
      CertificateStore::openRegistryStore(kMachine, kReceivedCertificatesPath, true, log_.get());
  for (const Identity& each : identities) EXPECT_NE(store->find(each.certificate().context()->id()), nullptr);
  EXPECT_EQ(log_.text(), "");
}

TEST_F(CertificateStoreTest, SearchesTheStoresInOrder) {
  const char* folders[] = {"local_machine/my", "local_machine/registry/Software/Quorvel/SystemCertificates",
                           "current_user/registry/Software/Microsoft/SystemCertificates/AddressBook",
                           "current_user/my"};
  const char* descriptions[] = {
      "(registry) HKEY_LOCAL_MACHINE/[Local Machine Certificate Store]",
      "(registry) HKEY_LOCAL_MACHINE/Software/Quorvel/SystemCertificates",
      "(registry) HKEY_CURRENT_USER/Software/Microsoft/SystemCertificates/AddressBook",
      "(registry) HKEY_CURRENT_USER/[Current User Certificate Store]"};
  const QV_Crypt crypt(log_.get());
  StringBuffer store;
  EXPECT_EQ(crypt.findCertificateForEmail("jane@example.org", store), nullptr);
  for (int i = 3; i >= 0; --i) {
    fs::create_directories(stores_ / folders[i]);
    writeFile(stores_ / (std::string(folders[i]) + "/x.cer"), makeIdentity({.serial = i + 1}).der);
    const auto found = crypt.findCertificateForEmail("jane@example.org", store);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->context()->serialNumber(), "0" + std::to_string(i + 1));
    EXPECT_EQ(store.view(), descriptions[i]);
  }
  EXPECT_EQ(crypt.openAllStores(true).size(), 4U);
  EXPECT_EQ(crypt.findCertificateForEmail("", store), nullptr);
}

TEST(CertificateStoreRoot, IsBelowTheHomeUnlessSet) {
  setCertificateStoreRoot({});
  EXPECT_EQ(certificateStoreRoot(), userHomeDirectory() + "/.quorvel");
  setCertificateStoreRoot("/somewhere");
  EXPECT_EQ(certificateStoreRoot(), "/somewhere");
  setCertificateStoreRoot({});
}

}  // namespace
}  // namespace qv
