// SPDX-License-Identifier: MIT
// The variant library's test build: its values are the shipped library's,
// each call checked first, as QAllocChecked.cpp checks and answers the
// allocation library's callers.
#include <QAllocTesting.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "VarixTesting.h"
#include "VarixValue.h"

using varix::VarixValue;

Varix::~Varix() = default;

namespace {

std::atomic<bool> g_checking{true};
std::atomic<long> g_failFormatIn{-1};

// The name under which this library's blocks are kept apart from the caller's.
constexpr const char* kLibrary = "the variant library";

bool Checking() { return g_checking.load(std::memory_order_relaxed); }

void Require(bool kept, const char* call, const char* rule) {
    if (!kept && Checking()) QAllocContractBroken(call, rule);
}

bool FormatFails() {
    if (g_failFormatIn.load(std::memory_order_relaxed) < 0) return false;
    return g_failFormatIn.fetch_sub(1, std::memory_order_relaxed) == 0;
}

class CheckedVarix final : public VarixValue {
public:
    CheckedVarix() = default;
    CheckedVarix(const CheckedVarix&) = delete;
    CheckedVarix& operator=(const CheckedVarix&) = delete;
    ~CheckedVarix() override {
        const Call call(*this, "~Varix");
        VarixValue::SetBool(false);  // the text goes back now, in the library's name
    }

    static void operator delete(void* block) noexcept {
        QAllocKeptBy(block, nullptr);
        VarixValue::operator delete(block);
    }

    /// `made`, null or new, with its blocks marked as this library's.
    static Varix* Kept(CheckedVarix* made) {
        if (made) {
            QAllocKeptBy(made, kLibrary);
            made->KeepText(kLibrary);
        }
        return made;
    }

    bool Assign(const Varix* other) override {
        const Call call(*this, "Assign");
        // "Takes a pointer to another value."
        Require(other != nullptr, "Assign", "another value is given");
        return VarixValue::Assign(other);
    }
    bool SetBool(bool value) override {
        const Call call(*this, "SetBool");
        return VarixValue::SetBool(value);
    }
    bool SetDouble(double value) override {
        const Call call(*this, "SetDouble");
        return VarixValue::SetDouble(value);
    }
    bool SetShort(short value) override {
        const Call call(*this, "SetShort");
        return VarixValue::SetShort(value);
    }
    bool SetLong(long value) override {
        const Call call(*this, "SetLong");
        return VarixValue::SetLong(value);
    }

    bool SetString(const char* text, VARIX_OWNERSHIP mode) override {
        const Call call(*this, "SetString");
        // "A C string and ownership mode 1."
        Require(text != nullptr, "SetString", "a text is given");
        Require(mode == 1, "SetString", "the ownership mode is 1");
        return VarixValue::SetString(text, mode);
    }

    int FormatText(char* buffer, int size, int precision, int flags) const override {
        const Call call(*this, "FormatText");
        // "The component's 512-byte buffer and 512, then -1 and 0."
        Require(buffer != nullptr, "FormatText", "a buffer of 512 bytes and 512 are given");
        Require(size == 512, "FormatText", "a buffer of 512 bytes and 512 are given");
        Require(precision == -1, "FormatText", "the further arguments are -1 and 0");
        Require(flags == 0, "FormatText", "the further arguments are -1 and 0");
        if (!Checking()) return VarixValue::FormatText(buffer, size, precision, flags);
        // "Returns a 32-bit value, 0 on failure": may fail, and a success is any other value.
        if (FormatFails()) {
            // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): null stopped the process
            std::memset(buffer, '?', static_cast<std::size_t>(size));
            return 0;
        }
        const int written = VarixValue::FormatText(buffer, size, precision, flags);
        if (written == 0) return 0;
        // "NUL-terminated text within the size": nothing is said of the bytes after it.
        // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): null stopped the process
        const std::size_t used = std::strlen(buffer) + 1;
        std::memset(buffer + used, '#', static_cast<std::size_t>(size) - used);
        return -written;
    }

    bool GetBool(bool* out) const override {
        const Call call(*this, "GetBool");
        Require(out != nullptr, "GetBool", "an out variable is given");
        return Refusing(out, true, VarixValue::GetBool(out));
    }
    bool GetLong(long* out, int radix) const override {
        const Call call(*this, "GetLong");
        Require(out != nullptr, "GetLong", "an out variable and 0 are given");
        Require(radix == 0, "GetLong", "an out variable and 0 are given");
        return Refusing(out, 0x5A5A5A5AL, VarixValue::GetLong(out, radix));
    }
    bool GetShort(short* out, int radix) const override {
        const Call call(*this, "GetShort");
        Require(out != nullptr, "GetShort", "an out variable and 0 are given");
        Require(radix == 0, "GetShort", "an out variable and 0 are given");
        return Refusing(out, static_cast<short>(0x5A5A), VarixValue::GetShort(out, radix));
    }
    bool GetDouble(double* out, int reserved1, int reserved2) const override {
        const Call call(*this, "GetDouble");
        Require(out != nullptr, "GetDouble", "an out variable, 0 and 0 are given");
        Require(reserved1 == 0, "GetDouble", "an out variable, 0 and 0 are given");
        Require(reserved2 == 0, "GetDouble", "an out variable, 0 and 0 are given");
        return Refusing(out, -5.5e55, VarixValue::GetDouble(out, reserved1, reserved2));
    }

    const char* GetString(int reserved) const override {
        const Call call(*this, "GetString");
        Require(reserved == 0, "GetString", "the argument is 0");
        const char* text = VarixValue::GetString(reserved);
        // "Called only when IsString is true": otherwise its answer is the library's business.
        if (!IsString() && Checking()) return "text that is not this value's";
        // "The component copies the text at once and neither changes nor frees it."
        if (text) {
            handedOut_ = text;
            handedOutHash_ = Hash(text);
        }
        return text;
    }

    bool IsString() const override { return VarixValue::IsString(); }

private:
    // For the length of one call: the text block is the library's to release
    // or replace, and a text handed out before is as it was given.
    class Call {
    public:
        Call(const CheckedVarix& value, const char* name) : value_(value) {
            // "The component copies the text at once and neither changes nor frees it."
            if (value.handedOut_ && Hash(value.handedOut_) != value.handedOutHash_)
                Require(false, name, "the text GetString gave is not changed");
            value.handedOut_ = nullptr;
            value.KeepText(nullptr);
        }
        ~Call() { value_.KeepText(kLibrary); }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        const CheckedVarix& value_;
    };

    void KeepText(const char* library) const {
        if (const char* block = TextBlock()) QAllocKeptBy(block, library);
    }

    // "The out variable, which the component reads only after true": a refusal
    // may leave anything there.
    template <class T>
    static bool Refusing(T* out, T garbage, bool given) {
        if (!given && out && Checking()) *out = garbage;
        return given;
    }

    // FNV-1a.
    static std::uint32_t Hash(const char* text) {
        std::uint32_t hash = 2166136261u;
        for (; *text; ++text) hash = (hash ^ static_cast<unsigned char>(*text)) * 16777619u;
        return hash;
    }

    mutable const char* handedOut_ = nullptr;
    mutable std::uint32_t handedOutHash_ = 0;
};

}  // namespace

void VarixCheckCalls(bool on) { g_checking.store(on, std::memory_order_relaxed); }

void VarixFailFormat(long n) { g_failFormatIn.store(n < 0 ? -1 : n, std::memory_order_relaxed); }

Varix* CreateVarix(long value) { return CheckedVarix::Kept(VarixValue::Make<CheckedVarix>(value)); }
Varix* CreateVarix(short value) { return CheckedVarix::Kept(VarixValue::Make<CheckedVarix>(value)); }
Varix* CreateVarix(bool value) { return CheckedVarix::Kept(VarixValue::Make<CheckedVarix>(value)); }
Varix* CreateVarix(double value) { return CheckedVarix::Kept(VarixValue::Make<CheckedVarix>(value)); }

Varix* CreateVarix(const char* text, VARIX_OWNERSHIP mode) {
    // "The caller's string itself, with ownership mode 1."
    Require(text != nullptr, "CreateVarix(text)", "a text is given");
    Require(mode == 1, "CreateVarix(text)", "the ownership mode is 1");
    if (!text || mode != VARIX_COPY) return nullptr;
    return CheckedVarix::Kept(VarixValue::MakeText<CheckedVarix>(text));
}

Varix* CreateVarix(const Varix* other) {
    // "A new value equal to the given one."
    Require(other != nullptr, "CreateVarix(const Varix*)", "a value is given");
    const auto* source = dynamic_cast<const VarixValue*>(other);
    return source ? CheckedVarix::Kept(VarixValue::MakeCopy<CheckedVarix>(*source)) : nullptr;
}
