/*
 * Checks MD4 against known digests, through Update followed by Final and through the single call
 * Digest. Hex turns the 16 bytes into lowercase text, so a mismatch prints in the form in which
 * the expected values are written.
 */
#include "writers/officeart/MD4.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Hex(const MD4::DigestBytes& d)
{
    std::string s;
    // Two digits and the NUL that snprintf adds; the byte 0x0a gives "0a", never a lone "a".
    char buf[3];
    for (auto b : d) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

}  // namespace

TEST(MD4, ReproducesTheRfcTestSuite)
{
    const struct {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "e33b4ddc9c38f2199c3e7b164fcc0536"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        MD4 md4;
        const std::string text = c.input;
        md4.Update({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        EXPECT_EQ(Hex(md4.Final()), c.digest);
    }
}

TEST(MD4, DigestRefusesEmptyDataAndRestartsEachTime)
{
    MD4 md4;
    MD4::DigestBytes out{};
    EXPECT_FALSE(md4.Digest({}, out));
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    ASSERT_TRUE(md4.Digest(abc, out));
    // The second call must again give the digest of "abc" alone, not that of "abcabc".
    ASSERT_TRUE(md4.Digest(abc, out));
    EXPECT_EQ(Hex(out), "a448017aaf21d8525fc10ae87aa6729d");
}
