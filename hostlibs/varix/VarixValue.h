// The variant library's value class, shared by the shipped library and its
// test build, which derives a checking class from it.
#ifndef VARIX_VARIXVALUE_H
#define VARIX_VARIXVALUE_H

#include <QAlloc.h>
#include <Varix.h>

#include <climits>
#include <cstring>
#include <limits>
#include <new>

#include "NumberText.h"

namespace varix {

enum class Kind : unsigned char { Bool, Short, Long, Double, Text };

/// Copy of `text` in a block from falloc_, or null.
inline char* CopyText(const char* text) {
    const std::size_t n = std::strlen(text) + 1;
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
        char* copy = CopyText(text);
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
        if (other.kind_ == Kind::Text) return MakeText<Holder>(other.text_);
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
        if (source->kind_ == Kind::Text) return VarixValue::SetString(source->text_, VARIX_COPY);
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
        char* copy = CopyText(text);
        if (!copy) return false;
        AdoptText(copy);
        return true;
    }

    int FormatText(char* buffer, int size, int precision, int flags) const override {
        if (!buffer || size <= 0 || flags != 0 || precision < -1 || precision == 0) return 0;
        char* const end = buffer + size;
        // Where the NUL goes.
        char* last = nullptr;
        switch (kind_) {  // GCOVR_EXCL_BR_LINE: kind_ only ever holds one of the five kinds
            case Kind::Bool:
            case Kind::Text: {
                const char* word = kind_ == Kind::Text ? text_ : (b_ ? "true" : "false");
                const std::size_t n = std::strlen(word);
                if (n >= static_cast<std::size_t>(size)) return 0;
                std::memcpy(buffer, word, n + 1);
                return static_cast<int>(n) + 1;
            }
            case Kind::Short:
            case Kind::Long:
                last = varix::FormatLong(kind_ == Kind::Short ? s_ : l_, buffer, end);
                break;
            case Kind::Double:
                last = varix::FormatDouble(d_, precision, buffer, end);
                break;
        }
        if (!last || last == end) return 0;  // no room for the text and its NUL
        *last = '\0';
        return static_cast<int>(last - buffer) + 1;
    }

    bool GetBool(bool* out) const override {
        if (!out) return false;
        switch (kind_) {  // GCOVR_EXCL_BR_LINE: kind_ only ever holds one of the five kinds
            case Kind::Bool:
                *out = b_;
                return true;
            case Kind::Short:
                return Bit(s_, out);
            case Kind::Long:
                return Bit(l_, out);
            case Kind::Double:
                return Bit(d_, out);
            case Kind::Text:
                if (std::strcmp(text_, "true") == 0 || std::strcmp(text_, "1") == 0) {
                    *out = true;
                    return true;
                }
                if (std::strcmp(text_, "false") == 0 || std::strcmp(text_, "0") == 0) {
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
        switch (kind_) {  // GCOVR_EXCL_BR_LINE: kind_ only ever holds one of the five kinds
            case Kind::Bool:
                *out = b_ ? 1.0 : 0.0;
                return true;
            case Kind::Short:
                *out = s_;
                return true;
            case Kind::Long: {
                // Exact only: wide longs that a double cannot hold are refused.
                const auto d = static_cast<double>(l_);
                if (d >= -static_cast<double>(LONG_MIN) || static_cast<long>(d) != l_) return false;
                *out = d;
                return true;
            }
            case Kind::Double:
                *out = d_;
                return true;
            case Kind::Text:
                return varix::ParseDouble(text_, out);
        }
        return false;  // GCOVR_EXCL_LINE: every kind returns above
    }

    const char* GetString(int reserved) const override {
        return kind_ == Kind::Text && reserved == 0 ? text_ : nullptr;
    }

    bool IsString() const override { return kind_ == Kind::Text; }

protected:
    VarixValue() = default;

private:
    bool Put(bool v) {
        ReleaseText();
        kind_ = Kind::Bool;
        b_ = v;
        return true;
    }
    bool Put(short v) {
        ReleaseText();
        kind_ = Kind::Short;
        s_ = v;
        return true;
    }
    bool Put(long v) {
        ReleaseText();
        kind_ = Kind::Long;
        l_ = v;
        return true;
    }
    bool Put(double v) {
        ReleaseText();
        kind_ = Kind::Double;
        d_ = v;
        return true;
    }

    void AdoptText(char* copy) {
        ReleaseText();
        kind_ = Kind::Text;
        text_ = copy;
    }

    void ReleaseText() {
        if (kind_ == Kind::Text) FreeText(text_);
    }

    void CopyScalar(const VarixValue& other) {
        kind_ = other.kind_;
        b_ = other.b_;
        s_ = other.s_;
        l_ = other.l_;
        d_ = other.d_;
    }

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
        switch (kind_) {  // GCOVR_EXCL_BR_LINE: kind_ only ever holds one of the five kinds
            case Kind::Bool:
                v = b_ ? 1 : 0;
                break;
            case Kind::Short:
                v = s_;
                break;
            case Kind::Long:
                v = l_;
                break;
            case Kind::Double:
                // LONG_MIN is a power of two, so both bounds are exact doubles.
                if (!(d_ >= static_cast<double>(LONG_MIN) && d_ < -static_cast<double>(LONG_MIN)))
                    return false;
                // In range, the conversion drops any fraction; a whole value survives it.
                v = static_cast<long>(d_);
                if (static_cast<double>(v) != d_) return false;
                break;
            case Kind::Text:
                if (!varix::ParseLong(text_, &v)) return false;
                break;
        }
        if (v < static_cast<long>(std::numeric_limits<T>::min()) ||
            v > static_cast<long>(std::numeric_limits<T>::max())) {
            return false;
        }
        *out = static_cast<T>(v);
        return true;
    }

    Kind kind_ = Kind::Bool;
    bool b_ = false;
    short s_ = 0;
    long l_ = 0;
    double d_ = 0.0;
    char* text_ = nullptr;
};

}  // namespace varix

#endif  // VARIX_VARIXVALUE_H
