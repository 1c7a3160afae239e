/*
 * Encrypts short secrets with AES-256-GCM under a per-user key kept in a private file, which is
 * created on first use. A sealed secret is laid out as magic, nonce, ciphertext and tag, and
 * opening walks the same layout. The caller's context is authenticated but not stored, so opening
 * needs the same context as sealing. Failures of the key file or the cipher come back as an empty
 * optional.
 */
#include "platform/crypto/SecretBox.h"

#include "platform/os/Random.h"
#include "platform/os/SpecialFolders.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace crypto {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr char kMagic[4] = {'F', 'V', 'S', '1'};
// A sealed secret larger than this is not ours.
constexpr size_t kMaxSealed = 4096;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Accepts the key only from a regular file of exactly 32 bytes, owned by the effective user and
// with no permission bits for group or others.
std::optional<std::vector<uint8_t>> ReadPrivateKeyFile(const std::string& path)
{
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::vector<uint8_t> key(kKeySize);
    // The checks use the open descriptor, not the path, so they describe the very file that is
    // read even if the name is replaced meanwhile.
    bool good = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 0077) == 0 && info.st_size == static_cast<off_t>(kKeySize)
        && ::read(fd, key.data(), kKeySize) == static_cast<ssize_t>(kKeySize);
    ::close(fd);
    if (!good)
        return std::nullopt;
    return key;
}

// Writes a fresh key under a temporary name and links it into place, so a reader never
// sees a half-written key and two processes making it at once agree on one.
bool CreateKeyFile(const std::string& path)
{
    std::string folder = path.substr(0, path.rfind('/'));
    if (!os::CreateFolders(folder))
        return false;
    // Placed beside the target because a hard link cannot cross file systems.
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    uint8_t key[kKeySize];
    os::FillRandomBytes(key);
    // The contents are synced before the link below gives them their final name.
    bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, key, kKeySize) == static_cast<ssize_t>(kKeySize)
        && ::fsync(fd) == 0;
    ::close(fd);
    std::memset(key, 0, sizeof key);
    // link never replaces an existing name. EEXIST means another process got there first, which
    // counts as success: this key is dropped with the temporary name and the caller reads the
    // other one.
    bool linked = written && (::link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
    ::unlink(temporary.c_str());
    return linked;
}

} // namespace

std::string GetUserKeyPath()
{
    return os::GetAppDataFolder() + "/brenvik/profile-secret.key";
}

std::optional<std::vector<uint8_t>> LoadOrCreateUserKey(const std::string& path)
{
    if (auto key = ReadPrivateKeyFile(path))
        return key;
    // lstat looks at the name itself, so even a dangling symbolic link counts as present.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0)
        return std::nullopt; // there, but not a private key of ours: never replaced
    if (!CreateKeyFile(path))
        return std::nullopt;
    // Read back from disk instead of returned from memory, since the key in place may be another
    // process's.
    return ReadPrivateKeyFile(path);
}

std::optional<std::vector<uint8_t>> SealSecret(std::string_view secret, std::string_view context)
{
    std::optional<std::vector<uint8_t>> key = LoadOrCreateUserKey();
    if (!key || secret.size() > kMaxSealed)
        return std::nullopt;
    // GCM ciphertext is as long as its plaintext, so a 5-byte secret takes 4 + 12 + 5 + 16 = 37
    // bytes.
    std::vector<uint8_t> sealed(sizeof kMagic + kNonceSize + secret.size() + kTagSize);
    std::memcpy(sealed.data(), kMagic, sizeof kMagic);
    uint8_t* nonce = sealed.data() + sizeof kMagic;
    // Each sealing draws a new nonce, because GCM loses its protection when one repeats under the
    // same key. It is not secret and travels in the clear.
    os::FillRandomBytes({nonce, kNonceSize});
    uint8_t* body = nonce + kNonceSize;

    CipherContext context_(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    // The order is fixed: key and nonce, then the context (a null output marks it as authenticated
    // only), then the secret, and the tag only after the final step.
    bool ok = context_ && EVP_EncryptInit_ex(context_.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1
        && EVP_EncryptUpdate(context_.get(), nullptr, &length, reinterpret_cast<const uint8_t*>(context.data()),
                             static_cast<int>(context.size())) == 1
        && EVP_EncryptUpdate(context_.get(), body, &length, reinterpret_cast<const uint8_t*>(secret.data()),
                             static_cast<int>(secret.size())) == 1
        && EVP_EncryptFinal_ex(context_.get(), body + length, &length) == 1
        && EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, body + secret.size()) == 1;
    std::fill(key->begin(), key->end(), 0);
    if (!ok)
        return std::nullopt;
    return sealed;
}

std::optional<std::string> OpenSecret(const std::vector<uint8_t>& sealed, std::string_view context)
{
    // The minimum of 32 bytes is a sealed empty secret; it also keeps the bodySize subtraction
    // from wrapping around.
    if (sealed.size() < sizeof kMagic + kNonceSize + kTagSize || sealed.size() > kMaxSealed
        || std::memcmp(sealed.data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    // With no key file yet, this creates one, and a secret sealed under an earlier key then fails
    // its tag check.
    std::optional<std::vector<uint8_t>> key = LoadOrCreateUserKey();
    if (!key)
        return std::nullopt;
    const uint8_t* nonce = sealed.data() + sizeof kMagic;
    const uint8_t* body = nonce + kNonceSize;
    const size_t bodySize = sealed.size() - sizeof kMagic - kNonceSize - kTagSize;
    std::string secret(bodySize, '\0');
    std::vector<uint8_t> tag(body + bodySize, body + bodySize + kTagSize);

    CipherContext context_(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    // The plaintext is written before it is verified. Only the final call compares the tag, which
    // must be set before it, and fails if the key, nonce, context, ciphertext or tag differs from
    // sealing.
    bool ok = context_ && EVP_DecryptInit_ex(context_.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1
        && EVP_DecryptUpdate(context_.get(), nullptr, &length, reinterpret_cast<const uint8_t*>(context.data()),
                             static_cast<int>(context.size())) == 1
        && EVP_DecryptUpdate(context_.get(), reinterpret_cast<uint8_t*>(secret.data()), &length, body,
                             static_cast<int>(bodySize)) == 1
        && EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(context_.get(), reinterpret_cast<uint8_t*>(secret.data()) + length, &length) == 1;
    std::fill(key->begin(), key->end(), 0);
    if (!ok) {
        // What was decrypted did not pass verification, so it is cleared and never reaches the
        // caller.
        std::fill(secret.begin(), secret.end(), '\0');
        return std::nullopt;
    }
    return secret;
}

} // namespace crypto
