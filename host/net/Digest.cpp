/*
 * Computes a file's SHA-256 and looks up an expected one in a checksum list, both as lower-case
 * hex so that the two strings can be compared directly. Each returns an empty string on failure,
 * so a caller must test for empty before comparing: two failures would look equal.
 */
#include "host/net/Digest.h"

#include "host/net/Network.h"

#include <openssl/evp.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

namespace host {

std::string sha256OfFile(const std::string& path)
{
    // Sets up OpenSSL before its first use here, with the same options as the network code.
    net::prepareTls();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        return {};
    }
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return {};
    }
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[1 << 16]);
    size_t got;
    // Reads 64 KiB at a time, so memory use does not grow with the file.
    while ((got = std::fread(buffer.get(), 1, 1 << 16, file.get())) > 0) {
        EVP_DigestUpdate(context.get(), buffer.get(), got);
    }
    // fread() returns 0 both at the end and on an error; without this test a partial file would
    // yield a digest.
    if (std::ferror(file.get())) {
        return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static const char* const hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0x3f becomes "3f".
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

std::string listedDigest(const std::string& listPath, const std::string& name, std::string* error)
{
    // Through stdio, which tells a read that fails (a folder's) from the end of the list.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(listPath.c_str(), "rb"), std::fclose);
    std::string text;
    char block[4096];
    size_t got;
    while (file && (got = std::fread(block, 1, sizeof block, file.get())) > 0) {
        text.append(block, got);
    }
    if (!file || std::ferror(file.get())) {
        if (error) {
            *error = std::strerror(errno);
        }
        return {};
    }
    std::istringstream list(text);
    std::string line;
    while (std::getline(list, line)) {
        // The digest fills positions 0 to 63, two separator characters follow, and the name starts
        // at 66. Shorter lines are skipped.
        if (line.size() < 66 || line[64] != ' ') {
            continue;
        }
        std::string listed = line.substr(66);
        // A list with CRLF line ends leaves a carriage return after the name, which would spoil
        // the comparison.
        if (!listed.empty() && listed.back() == '\r') {
            listed.pop_back();
        }
        if ((line[65] == ' ' || line[65] == '*') && listed == name) {
            std::string digest = line.substr(0, 64);
            for (char& c : digest) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            return digest;
        }
    }
    return {};
}

} // namespace host
