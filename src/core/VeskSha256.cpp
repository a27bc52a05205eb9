/*
 * Computes SHA-256 digests by feeding bytes to an OpenSSL context that each instance owns. The
 * constructor and finish both leave that context initialised, so update can follow either one, and
 * the static digest runs the whole cycle on a temporary instance.
 */
#include "VeskSha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace vesk {

struct VeskSha256::State {
    EVP_MD_CTX* context = nullptr;
};

namespace {

void restart(EVP_MD_CTX* context)
{
    // Initialisation of a built-in digest only fails when memory is exhausted,
    // which the rest of the process does not survive either.
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
        std::abort();
}

} // namespace

VeskSha256::VeskSha256()
    : m_state(new State)
{
    m_state->context = EVP_MD_CTX_new();
    if (!m_state->context)
        std::abort();
    restart(m_state->context);
}

VeskSha256::~VeskSha256()
{
    EVP_MD_CTX_free(m_state->context);
    delete m_state;
}

void VeskSha256::update(const void* bytes, std::size_t length)
{
    if (length > 0)
        EVP_DigestUpdate(m_state->context, bytes, length);
}

VeskSha256Digest VeskSha256::finish()
{
    VeskSha256Digest result{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_state->context, result.data(), &length);
    // A finalised context takes no more data until it is initialised again; without this, a second
    // stream on the same instance would fail.
    restart(m_state->context);
    return result;
}

VeskSha256Digest VeskSha256::digest(QByteArrayView bytes)
{
    VeskSha256 hash;
    hash.update(bytes);
    return hash.finish();
}

QByteArray VeskSha256::toHex(const VeskSha256Digest& digest)
{
    // Gives 64 lower-case hex characters, two for each byte.
    return QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<qsizetype>(digest.size())).toHex();
}

} // namespace vesk
