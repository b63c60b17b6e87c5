#pragma once

// Takes a fuzzer's bytes apart into the values a target builds its input from. The same bytes
// always give the same values, so a corpus file replays exactly what the fuzzer ran.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace kestro::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    bool empty() const { return m_offset >= m_size; }

    std::uint8_t byte()
    {
        return empty() ? 0 : m_data[m_offset++];
    }

    // A number in [0, bound).
    int below(int bound)
    {
        return bound <= 1 ? 0 : int(byte() % bound);
    }

    bool flag() { return byte() & 1; }

    // Up to `maxBytes` bytes, the length taken from the input first.
    QByteArray bytes(int maxBytes)
    {
        const int length = below(maxBytes + 1);
        QByteArray out;
        while (out.size() < length && !empty())
            out.append(char(byte()));
        return out;
    }

    // A text of up to `maxBytes` UTF-8 bytes (invalid sequences become replacement characters),
    // biased towards the characters a grammar reserves.
    QString text(int maxBytes)
    {
        static const char kSpecial[] = ",.:()\"\\{} %&=+#?*/\t\n'";
        const int length = below(maxBytes + 1);
        QByteArray out;
        while (out.size() < length && !empty()) {
            const std::uint8_t b = byte();
            if (b < 0x40)
                out.append(kSpecial[b % (sizeof(kSpecial) - 1)]);
            else
                out.append(char(b));
        }
        return QString::fromUtf8(out);
    }

    // What is left, as it is.
    QByteArray rest()
    {
        const QByteArray out(reinterpret_cast<const char *>(m_data + m_offset), qsizetype(m_size - m_offset));
        m_offset = m_size;
        return out;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_offset = 0;
};

// A finding: prints what broke and aborts, so the fuzzer keeps the input as a crash.
[[noreturn]] void fail(const char *what, const QString &detail = {});

} // namespace kestro::fuzz

// Checks an invariant of a target; a broken one is a finding.
#define FUZZ_CHECK(condition, detail)                                                                                  \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::kestro::fuzz::fail(#condition, detail);                                                                  \
    } while (false)
