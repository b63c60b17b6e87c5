#pragma once

// Helpers for the models' qHash functions (included by their .cpp files only).

#include <QHashFunctions>

#include <optional>

namespace kestro::hashing {

class Hasher {
public:
    explicit Hasher(size_t seed) : m_seed(seed) {}

    template <typename T>
    Hasher &add(const T &value)
    {
        m_seed = QtPrivate::QHashCombine()(m_seed, value);
        return *this;
    }

    // An absent value hashes as a marker of its own, different from any present value.
    template <typename T>
    Hasher &add(const std::optional<T> &value)
    {
        add(value.has_value());
        if (value)
            add(*value);
        return *this;
    }

    size_t result() const { return m_seed; }

private:
    size_t m_seed;
};

} // namespace kestro::hashing
