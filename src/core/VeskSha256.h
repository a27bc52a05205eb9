#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstddef>
#include <cstdint>

namespace vesk {

// A SHA-256 digest: 32 bytes, compared byte for byte.
using VeskSha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256 over OpenSSL's EVP interface (it uses the CPU's SHA
// instructions where they exist). Not copyable; one instance per stream of
// bytes. Any thread; an instance is not shared between threads.
class VeskSha256 {
public:
    VeskSha256();
    ~VeskSha256();
    VeskSha256(const VeskSha256&) = delete;
    VeskSha256& operator=(const VeskSha256&) = delete;

    void update(const void* bytes, std::size_t length);
    void update(QByteArrayView bytes) { update(bytes.data(), static_cast<std::size_t>(bytes.size())); }
    // The digest of everything fed so far; the instance starts over afterwards.
    VeskSha256Digest finish();

    static VeskSha256Digest digest(QByteArrayView bytes);
    static QByteArray toHex(const VeskSha256Digest& digest);

private:
    struct State;
    State* m_state;
};

} // namespace vesk
