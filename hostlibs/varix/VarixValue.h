// SPDX-License-Identifier: MIT
// The variant library's value class, shared by the shipped library and its
// test build, which derives a checking class from it.
#ifndef CUSTOMPROPERTIES_HOSTLIBS_VARIX_VARIXVALUE_H
#define CUSTOMPROPERTIES_HOSTLIBS_VARIX_VARIXVALUE_H

#include <QAlloc.h>
#include <Varix.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "NumberText.h"

namespace varix {

/// What a value holds. Text is a block of its own; ShortText lies inside the
/// value object.
enum class Kind : unsigned char { Bool, Short, Long, Double, Text, ShortText };

/// Copy of `text`, of `n` bytes with its NUL, in a block from falloc_, or null.
inline char* CopyText(const char* text, std::size_t n) {
    // Only a text of 4 GiB or more is too long, and no test can hold one.
    if (n > UINT_MAX) return nullptr;  // GCOVR_EXCL_BR_LINE: 4 GiB texts, see above
    void* block = nullptr;
    falloc_(static_cast<unsigned int>(n), &block, true, true);
    if (block) std::memcpy(block, text, n);
    return static_cast<char*>(block);
}

inline void FreeText(char*& text) noexcept {
    void* block = text;
    ffree(&block);
    text = nullptr;
}

/// The library's one kind of value. `Holder` below is VarixValue itself, or
/// a class derived from it that adds nothing to its storage but checks.
class VarixValue : public Varix {
public:
    /// A new value holding `value` in a block from falloc_, or null.
    template <class Holder, class T>
    static Holder* Make(T value) {
        void* block = nullptr;
        falloc_(sizeof(Holder), &block, true, true);
        if (!block) return nullptr;
        auto* v = new (block) Holder();
        v->Put(value);
        return v;
    }

    /// A new value holding a copy of `text`, or null.
    template <class Holder>
    static Holder* MakeText(const char* text) {
        const std::size_t n = std::strlen(text) + 1;
        if (n <= kShortTextBytes) {
            auto* v = Make<Holder>(false);
            if (v) v->PutShortText(text, n);
            return v;
        }
        char* copy = CopyText(text, n);
        if (!copy) return nullptr;
        auto* v = Make<Holder>(false);
        if (v) {
            v->AdoptText(copy);
        } else {
            FreeText(copy);
        }
        return v;
    }

    /// A new value equal to `other`, or null.
    template <class Holder>
    static Holder* MakeCopy(const VarixValue& other) {
        if (other.IsText()) return MakeText<Holder>(other.Text());
        auto* v = Make<Holder>(false);
        if (v) v->CopyScalar(other);
        return v;
    }

    static void operator delete(void* block) noexcept { ffree(&block); }

    VarixValue(const VarixValue&) = delete;
    VarixValue& operator=(const VarixValue&) = delete;
    ~VarixValue() override { ReleaseText(); }

    bool Assign(const Varix* other) override {
        const auto* source = dynamic_cast<const VarixValue*>(other);
        if (!source) return false;
        if (source == this) return true;
        if (source->IsText()) return VarixValue::SetString(source->Text(), VARIX_COPY);
        ReleaseText();
        CopyScalar(*source);
        return true;
    }

    bool SetBool(bool value) override { return Put(value); }
    bool SetDouble(double value) override { return Put(value); }
    bool SetShort(short value) override { return Put(value); }
    bool SetLong(long value) override { return Put(value); }

    bool SetString(const char* text, VARIX_OWNERSHIP mode) override {
        if (!text || mode != VARIX_COPY) return false;
        const std::size_t n = std::strlen(text) + 1;
        if (n <= kShortTextBytes) {
            std::array<char, kShortTextBytes> bytes{};  // `text` may be this value's own
            std::memcpy(bytes.data(), text, n);
            PutShortText(bytes.data(), n);
            return true;
        }
        char* copy = CopyText(text, n);
        if (!copy) return false;
        AdoptText(copy);
        return true;
    }

    int FormatText(char* buffer, int size, int precision, int flags) const override {
        if (!buffer || size <= 0 || flags != 0 || precision < -1 || precision == 0) return 0;
        char* const end = buffer + size;
        // Where the NUL goes.
        char* last = nullptr;
        switch (held_.kind_) {  // GCOVR_EXCL_BR_LINE: the kind is only ever one of the six
            case Kind::Bool:
            case Kind::Text:
            case Kind::ShortText: {
                const char* word = IsText() ? Text() : (held_.b_ ? "true" : "false");
                const std::size_t n = std::strlen(word);
                if (n >= static_cast<std::size_t>(size)) return 0;
                std::memcpy(buffer, word, n + 1);
                return static_cast<int>(n) + 1;
            }
            case Kind::Short:
            case Kind::Long:
                last = varix::FormatLong(held_.kind_ == Kind::Short ? held_.s_ : held_.l_, buffer, end);
                break;
            case Kind::Double:
                last = varix::FormatDouble(held_.d_, precision, buffer, end);
                break;
        }
        if (!last || last == end) return 0;  // no room for the text and its NUL
        *last = '\0';
        return static_cast<int>(last - buffer) + 1;
    }

    bool GetBool(bool* out) const override {
        if (!out) return false;
        switch (held_.kind_) {  // GCOVR_EXCL_BR_LINE: the kind is only ever one of the six
            case Kind::Bool:
                *out = held_.b_;
                return true;
            case Kind::Short:
                return Bit(held_.s_, out);
            case Kind::Long:
                return Bit(held_.l_, out);
            case Kind::Double:
                return Bit(held_.d_, out);
            case Kind::Text:
            case Kind::ShortText:
                if (std::strcmp(Text(), "true") == 0 || std::strcmp(Text(), "1") == 0) {
                    *out = true;
                    return true;
                }
                if (std::strcmp(Text(), "false") == 0 || std::strcmp(Text(), "0") == 0) {
                    *out = false;
                    return true;
                }
                return false;
        }
        return false;  // GCOVR_EXCL_LINE: every kind returns above
    }

    bool GetLong(long* out, int radix) const override { return radix == 0 && ToIntegral(out); }
    bool GetShort(short* out, int radix) const override { return radix == 0 && ToIntegral(out); }

    bool GetDouble(double* out, int reserved1, int reserved2) const override {
        if (!out || reserved1 != 0 || reserved2 != 0) return false;
        switch (held_.kind_) {  // GCOVR_EXCL_BR_LINE: the kind is only ever one of the six
            case Kind::Bool:
                *out = held_.b_ ? 1.0 : 0.0;
                return true;
            case Kind::Short:
                *out = held_.s_;
                return true;
            case Kind::Long: {
                // Exact only: wide longs that a double cannot hold are refused.
                const auto d = static_cast<double>(held_.l_);
                if (d >= -static_cast<double>(LONG_MIN) || static_cast<long>(d) != held_.l_) return false;
                *out = d;
                return true;
            }
            case Kind::Double:
                *out = held_.d_;
                return true;
            case Kind::Text:
            case Kind::ShortText:
                return varix::ParseDouble(Text(), out);
        }
        return false;  // GCOVR_EXCL_LINE: every kind returns above
    }

    const char* GetString(int reserved) const override {
        return IsText() && reserved == 0 ? Text() : nullptr;
    }

    bool IsString() const override { return IsText(); }

protected:
    VarixValue() = default;

    /// The text's own block, or null when the value holds none.
    const char* TextBlock() const { return held_.kind_ == Kind::Text ? held_.text_ : nullptr; }

private:
    bool Put(bool v) {
        ReleaseText();
        held_.kind_ = Kind::Bool;
        held_.b_ = v;
        return true;
    }
    bool Put(short v) {
        ReleaseText();
        held_.kind_ = Kind::Short;
        held_.s_ = v;
        return true;
    }
    bool Put(long v) {
        ReleaseText();
        held_.kind_ = Kind::Long;
        held_.l_ = v;
        return true;
    }
    bool Put(double v) {
        ReleaseText();
        held_.kind_ = Kind::Double;
        held_.d_ = v;
        return true;
    }

    void AdoptText(char* copy) {
        ReleaseText();
        held_.kind_ = Kind::Text;
        held_.text_ = copy;
    }

    /// Holds the `n` bytes of `text`, its NUL included, inside the value; `n`
    /// fits and `text` lies outside it.
    void PutShortText(const char* text, std::size_t n) {
        ReleaseText();
        held_.kind_ = Kind::ShortText;
        std::memcpy(ShortText(), text, n);
    }

    bool IsText() const { return held_.kind_ == Kind::Text || held_.kind_ == Kind::ShortText; }
    const char* Text() const { return held_.kind_ == Kind::ShortText ? ShortText() : held_.text_; }

    // A short text lies in the bytes of held_ after its kind.
    char* ShortText() { return reinterpret_cast<char*>(&held_) + 1; }
    const char* ShortText() const { return reinterpret_cast<const char*>(&held_) + 1; }

    void ReleaseText() {
        if (held_.kind_ == Kind::Text) FreeText(held_.text_);
    }

    void CopyScalar(const VarixValue& other) { held_ = other.held_; }

    template <class N>
    static bool Bit(N v, bool* out) {
        if (v == 0) {
            *out = false;
            return true;
        }
        if (v == 1) {
            *out = true;
            return true;
        }
        return false;
    }

    // Converts to the integral type T when the value is integral and in range.
    template <class T>
    bool ToIntegral(T* out) const {
        if (!out) return false;
        long v = 0;
        switch (held_.kind_) {  // GCOVR_EXCL_BR_LINE: the kind is only ever one of the six
            case Kind::Bool:
                v = held_.b_ ? 1 : 0;
                break;
            case Kind::Short:
                v = held_.s_;
                break;
            case Kind::Long:
                v = held_.l_;
                break;
            case Kind::Double:
                // LONG_MIN is a power of two, so both bounds are exact doubles.
                if (!(held_.d_ >= static_cast<double>(LONG_MIN) && held_.d_ < -static_cast<double>(LONG_MIN)))
                    return false;
                // In range, the conversion drops any fraction; a whole value survives it.
                v = static_cast<long>(held_.d_);
                if (static_cast<double>(v) != held_.d_) return false;
                break;
            case Kind::Text:
            case Kind::ShortText:
                if (!varix::ParseLong(Text(), &v)) return false;
                break;
        }
        if (v < static_cast<long>(std::numeric_limits<T>::min()) ||
            v > static_cast<long>(std::numeric_limits<T>::max())) {
            return false;
        }
        *out = static_cast<T>(v);
        return true;
    }

    // A short text's bytes, its NUL included, follow the kind inside held_.
    struct Held {
        Kind kind_;
        union {
            bool b_;
            short s_;
            long l_;
            double d_;
            char* text_;
        };
    };
    static constexpr std::size_t kShortTextBytes = sizeof(Held) - 1;

    Held held_{};
};

}  // namespace varix

#endif  // CUSTOMPROPERTIES_HOSTLIBS_VARIX_VARIXVALUE_H
