// Published properties and form streaming.
//
// A class that publishes properties describes each one once, in a table: its
// name, its type, the default the constructor writes, an optional streaming
// default, its getter and its setter. The defaults, the saved form of an
// object's settings and the command line's `--set Name=Value` are all driven
// by such tables:
//
//     static const PropertyTable<TMWPixhaul6> shell{
//         Published("Mode", &TMWPixhaul6::Mode, &TMWPixhaul6::set_Mode, TMWMode::Mode_Video_Capture),
//         Published("Status", &TMWPixhaul6::Status),  // read-only
//         Published("ChromaKey_ContrastHigh", &TMWPixhaul6::ChromaKey_ContrastHigh,
//                   &TMWPixhaul6::set_ChromaKey_ContrastHigh, 70, StreamingDefault{70}),
//     };
//
// The saved form is text, one line per stored property in table order:
//
//     Mode = Mode_Screen_Preview
//     Output_Filename = 'caf'#233'.avi'
//
// Lines end in LF; reading accepts LF and CR LF and ignores blank lines and
// the spaces around the name and the value. A property is stored unless it is
// read-only or it declares a streaming default and holds that value. Value
// texts:
//   Boolean                    True, False (read without case)
//   Integer, Cardinal, Int64,  decimal
//   Byte
//   Double                     shortest text that reads back to the same value,
//                              always with "." (never the locale's separator);
//                              inf, -inf and nan for the values that are no numbers
//   enumerations               the value name (read without case)
//   WideString                 quoted as in the framework's form files: printable
//                              ASCII in single quotes (a quote doubled), every other
//                              UTF-16 code unit as #<decimal>: 'caf'#233' ok', ''.
//                              Reading also takes UTF-8 text inside the quotes.
//
// Thread contract: a table is immutable once built and may be shared by any
// threads; each operation runs on the calling thread and touches the object
// only through its getters and setters, so it follows the object's contract.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/vcl/TypInfo.h"
#include "platform/win32/WinTypes.h"

namespace win {

// ---------------------------------------------------------------------------
// Text forms of the value types
// ---------------------------------------------------------------------------

// PropertyCodec<T>: the type name of T as the framework spells it, and its
// text form (Format writes it, Parse reads it and answers empty when the text
// is not a value of T). One specialisation per value type.
template <class T>
struct PropertyCodec;

template <>
struct PropertyCodec<bool> {
    static constexpr std::string_view TypeName = "Boolean";
    static std::string Format(bool value);
    static std::optional<bool> Parse(std::string_view text);
};

template <>
struct PropertyCodec<int32_t> {
    static constexpr std::string_view TypeName = "Integer";
    static std::string Format(int32_t value);
    static std::optional<int32_t> Parse(std::string_view text);
};

template <>
struct PropertyCodec<uint32_t> {
    static constexpr std::string_view TypeName = "Cardinal";
    static std::string Format(uint32_t value);
    static std::optional<uint32_t> Parse(std::string_view text);
};

template <>
struct PropertyCodec<int64_t> {
    static constexpr std::string_view TypeName = "Int64";
    static std::string Format(int64_t value);
    static std::optional<int64_t> Parse(std::string_view text);
};

template <>
struct PropertyCodec<uint8_t> {
    static constexpr std::string_view TypeName = "Byte";
    static std::string Format(uint8_t value);
    static std::optional<uint8_t> Parse(std::string_view text);
};

template <>
struct PropertyCodec<double> {
    static constexpr std::string_view TypeName = "Double";
    static std::string Format(double value);
    static std::optional<double> Parse(std::string_view text);
};

template <>
struct PropertyCodec<WideString> {
    static constexpr std::string_view TypeName = "WideString";
    static std::string Format(const WideString& value);
    static std::optional<WideString> Parse(std::string_view text);
};

template <PublishedEnum E>
struct PropertyCodec<E> {
    static constexpr std::string_view TypeName = EnumTypeName<E>();
    static std::string Format(E value) { return std::string(GetEnumName(value)); }
    static std::optional<E> Parse(std::string_view text) { return GetEnumValue<E>(text); }
};

// A type a published property can have.
template <class T>
concept PropertyValueType = requires(const T& value, std::string_view text) {
    { PropertyCodec<T>::TypeName } -> std::convertible_to<std::string_view>;
    { PropertyCodec<T>::Format(value) } -> std::same_as<std::string>;
    { PropertyCodec<T>::Parse(text) } -> std::same_as<std::optional<T>>;
};

// The streaming default of a property (the framework's `default` clause): a
// property holding it is not stored.
template <class T>
struct StreamingDefault {
    T Value;
};
template <class T>
StreamingDefault(T) -> StreamingDefault<T>;

namespace property_detail {

// Compares names without case (ASCII letters, as identifiers are).
int CompareNames(std::string_view a, std::string_view b);

std::string UnknownPropertyError(std::string_view name);
std::string ReadOnlyError(std::string_view name);
std::string InvalidValueError(std::string_view name, std::string_view value);
std::string SetterFailedError(std::string_view name, const char* what);
std::string InvalidLineError(std::string_view line);

// Splits saved text into its "Name = Value" lines, trimmed, skipping blank
// lines; a line without "=" or without a name goes to onInvalidLine.
void ForEachAssignment(std::string_view text,
                       const std::function<void(std::string_view name, std::string_view value)>& onAssignment,
                       const std::function<void(std::string_view line)>& onInvalidLine);

// The typed side of one property, behind the table's untyped interface.
template <class Owner>
struct Access {
    virtual ~Access() = default;
    virtual std::string_view TypeName() const = 0;
    virtual bool ReadOnly() const = 0;
    virtual std::optional<std::string> DefaultText() const = 0;
    virtual std::optional<std::string> StreamingDefaultText() const = 0;
    virtual std::string GetText(const Owner& object) const = 0;
    virtual bool SetText(Owner& object, std::string_view text) const = 0;
    virtual void ApplyDefault(Owner& object) const = 0;
    virtual bool IsStored(const Owner& object) const = 0;
};

template <class Owner, class T, class Getter, class Setter>
class TypedAccess final : public Access<Owner> {
public:
    static constexpr bool kReadOnly = std::is_same_v<Setter, std::nullptr_t>;

    TypedAccess(Getter getter, Setter setter, std::optional<T> defaultValue,
                std::optional<T> streamingDefault)
        : getter_(getter),
          setter_(setter),
          default_(std::move(defaultValue)),
          streamingDefault_(std::move(streamingDefault)) {}

    std::string_view TypeName() const override { return PropertyCodec<T>::TypeName; }
    bool ReadOnly() const override { return kReadOnly; }

    std::optional<std::string> DefaultText() const override {
        if (!default_) return std::nullopt;
        return PropertyCodec<T>::Format(*default_);
    }
    std::optional<std::string> StreamingDefaultText() const override {
        if (!streamingDefault_) return std::nullopt;
        return PropertyCodec<T>::Format(*streamingDefault_);
    }

    std::string GetText(const Owner& object) const override {
        return PropertyCodec<T>::Format(std::invoke(getter_, object));
    }

    bool SetText(Owner& object, std::string_view text) const override {
        if constexpr (kReadOnly) {
            return false;
        } else {
            std::optional<T> value = PropertyCodec<T>::Parse(text);
            if (!value) return false;
            std::invoke(setter_, object, std::move(*value));
            return true;
        }
    }

    void ApplyDefault(Owner& object) const override {
        if constexpr (!kReadOnly) {
            if (default_) std::invoke(setter_, object, *default_);
        }
    }

    bool IsStored(const Owner& object) const override {
        if constexpr (kReadOnly) {
            return false;
        } else {
            return !streamingDefault_ || !(std::invoke(getter_, object) == *streamingDefault_);
        }
    }

private:
    Getter getter_;
    Setter setter_;
    std::optional<T> default_;
    std::optional<T> streamingDefault_;
};

// The owner of a property: the class given, else the more derived of the
// classes that declare the getter and the setter.
template <class Given, class GetterClass, class SetterClass>
using OwnerOf = std::conditional_t<
    std::is_void_v<Given>,
    std::conditional_t<std::is_base_of_v<GetterClass, SetterClass>, SetterClass, GetterClass>, Given>;

}  // namespace property_detail

// ---------------------------------------------------------------------------
// One published property
// ---------------------------------------------------------------------------

// An entry of a property table. Made by Published; cheap to copy (the typed
// part is shared and immutable).
template <class Owner>
class PublishedProperty {
public:
    const std::string& Name() const { return name_; }
    // "Integer", "Boolean", "WideString", ... or the enumeration's type name.
    std::string_view TypeName() const { return access_->TypeName(); }
    bool ReadOnly() const { return access_->ReadOnly(); }
    // The text of the default DefaultValues writes; empty for a read-only property.
    std::optional<std::string> DefaultText() const { return access_->DefaultText(); }
    // The text of the streaming default; empty when the property declares none.
    std::optional<std::string> StreamingDefaultText() const { return access_->StreamingDefaultText(); }

    // The current value as text.
    std::string GetText(const Owner& object) const { return access_->GetText(object); }
    // Sets the value from its text; false (and nothing set) when the property is
    // read-only or the text is not a value of its type.
    bool SetText(Owner& object, std::string_view text) const { return access_->SetText(object, text); }
    // Writes the default through the setter; nothing for a read-only property.
    void ApplyDefault(Owner& object) const { access_->ApplyDefault(object); }
    // Whether saving writes the property.
    bool IsStored(const Owner& object) const { return access_->IsStored(object); }

    PublishedProperty(std::string name, std::shared_ptr<const property_detail::Access<Owner>> access)
        : name_(std::move(name)), access_(std::move(access)) {}

private:
    std::string name_;
    std::shared_ptr<const property_detail::Access<Owner>> access_;
};

// A read-write property from its getter (by value or const reference) and its
// setter (by value or const reference); the value type comes from the getter.
// Owner may be given when the members belong to a base class of the owner.
template <class Owner = void, class R, class GetterClass, class P, class SetterClass>
requires PropertyValueType<std::remove_cvref_t<R>> &&
    std::same_as<std::remove_cvref_t<P>, std::remove_cvref_t<R>>
auto Published(std::string name, R (GetterClass::*getter)() const, void (SetterClass::*setter)(P),
               std::type_identity_t<std::remove_cvref_t<R>> defaultValue) {
    using O = property_detail::OwnerOf<Owner, GetterClass, SetterClass>;
    using T = std::remove_cvref_t<R>;
    static_assert(std::is_base_of_v<GetterClass, O> && std::is_base_of_v<SetterClass, O>,
                  "getter and setter must be members of the owner or of its bases");
    return PublishedProperty<O>(
        std::move(name),
        std::make_shared<property_detail::TypedAccess<O, T, decltype(getter), decltype(setter)>>(
            getter, setter, std::move(defaultValue), std::nullopt));
}

// A read-write property with a streaming default: it is not stored while it
// holds that value.
template <class Owner = void, class R, class GetterClass, class P, class SetterClass, class D>
requires PropertyValueType<std::remove_cvref_t<R>> &&
    std::same_as<std::remove_cvref_t<P>, std::remove_cvref_t<R>> &&
    std::convertible_to<D, std::remove_cvref_t<R>>
auto Published(std::string name, R (GetterClass::*getter)() const, void (SetterClass::*setter)(P),
               std::type_identity_t<std::remove_cvref_t<R>> defaultValue,
               StreamingDefault<D> streamingDefault) {
    using O = property_detail::OwnerOf<Owner, GetterClass, SetterClass>;
    using T = std::remove_cvref_t<R>;
    static_assert(std::is_base_of_v<GetterClass, O> && std::is_base_of_v<SetterClass, O>,
                  "getter and setter must be members of the owner or of its bases");
    return PublishedProperty<O>(
        std::move(name),
        std::make_shared<property_detail::TypedAccess<O, T, decltype(getter), decltype(setter)>>(
            getter, setter, std::move(defaultValue), T(std::move(streamingDefault.Value))));
}

// A read-only property: never stored, never loaded, no default to apply.
template <class Owner = void, class R, class GetterClass>
requires PropertyValueType<std::remove_cvref_t<R>>
auto Published(std::string name, R (GetterClass::*getter)() const) {
    using O = std::conditional_t<std::is_void_v<Owner>, GetterClass, Owner>;
    using T = std::remove_cvref_t<R>;
    static_assert(std::is_base_of_v<GetterClass, O>,
                  "the getter must be a member of the owner or of its bases");
    return PublishedProperty<O>(
        std::move(name),
        std::make_shared<property_detail::TypedAccess<O, T, decltype(getter), std::nullptr_t>>(
            getter, nullptr, std::nullopt, std::nullopt));
}

// ---------------------------------------------------------------------------
// A table of published properties
// ---------------------------------------------------------------------------

// The published properties of a class (or of one area of it), in order.
// Names are unique without case; building a table with a repeated name throws
// std::logic_error (a fault of the code that declares it).
template <class Owner>
class PropertyTable {
public:
    using Property = PublishedProperty<Owner>;

    PropertyTable() = default;
    PropertyTable(std::initializer_list<Property> entries) : PropertyTable(std::vector<Property>(entries)) {}
    explicit PropertyTable(std::vector<Property> entries) : entries_(std::move(entries)) { BuildIndex(); }

    // One table of the entries of several, in the order given (the component
    // joins the tables of its areas).
    static PropertyTable Join(std::initializer_list<std::reference_wrapper<const PropertyTable>> parts) {
        std::vector<Property> all;
        for (const PropertyTable& part : parts)
            all.insert(all.end(), part.entries_.begin(), part.entries_.end());
        return PropertyTable(std::move(all));
    }

    std::span<const Property> Entries() const { return entries_; }

    // The property of that name, compared without case; nullptr when there is none.
    const Property* Find(std::string_view name) const {
        auto it =
            std::lower_bound(index_.begin(), index_.end(), name, [this](std::size_t i, std::string_view key) {
                return property_detail::CompareNames(entries_[i].Name(), key) < 0;
            });
        if (it == index_.end() || property_detail::CompareNames(entries_[*it].Name(), name) != 0)
            return nullptr;
        return &entries_[*it];
    }

    // Writes every default through the setters, in table order.
    void ApplyDefaults(Owner& object) const {
        for (const Property& p : entries_)
            p.ApplyDefault(object);
    }

    // The stored properties as "Name = Value" lines, in table order.
    std::string SaveText(const Owner& object) const {
        std::string text;
        for (const Property& p : entries_) {
            if (!p.IsStored(object)) continue;
            text += p.Name();
            text += " = ";
            text += p.GetText(object);
            text += '\n';
        }
        return text;
    }

    // Reads saved text into the object, line by line. A line that cannot be
    // applied (no "=", unknown or read-only name, a value not of the type, a
    // setter that throws) is reported in the list returned and the other lines
    // still apply; an empty list means every line applied.
    std::vector<std::string> LoadText(Owner& object, std::string_view text) const {
        std::vector<std::string> errors;
        property_detail::ForEachAssignment(
            text,
            [&](std::string_view name, std::string_view value) {
                if (auto error = SetPropertyText(object, name, value)) errors.push_back(std::move(*error));
            },
            [&](std::string_view line) { errors.push_back(property_detail::InvalidLineError(line)); });
        return errors;
    }

    // The value of one property as text; empty when there is no such property.
    std::optional<std::string> GetPropertyText(const Owner& object, std::string_view name) const {
        const Property* p = Find(name);
        if (p == nullptr) return std::nullopt;
        return p->GetText(object);
    }

    // Sets one property from its text (as saved: strings quoted); answers the
    // error text, empty when the value was set.
    std::optional<std::string> SetPropertyText(Owner& object, std::string_view name,
                                               std::string_view value) const {
        const Property* p = Find(name);
        if (p == nullptr) return property_detail::UnknownPropertyError(name);
        if (p->ReadOnly()) return property_detail::ReadOnlyError(name);
        try {
            if (!p->SetText(object, value)) return property_detail::InvalidValueError(name, value);
        } catch (const std::exception& e) {
            return property_detail::SetterFailedError(name, e.what());
        } catch (...) {
            return property_detail::SetterFailedError(name, nullptr);
        }
        return std::nullopt;
    }

private:
    void BuildIndex() {
        index_.resize(entries_.size());
        for (std::size_t i = 0; i < index_.size(); ++i)
            index_[i] = i;
        std::stable_sort(index_.begin(), index_.end(), [this](std::size_t a, std::size_t b) {
            return property_detail::CompareNames(entries_[a].Name(), entries_[b].Name()) < 0;
        });
        for (std::size_t i = 1; i < index_.size(); ++i)
            if (property_detail::CompareNames(entries_[index_[i - 1]].Name(), entries_[index_[i]].Name()) ==
                0)
                throw std::logic_error("Duplicate property \"" + entries_[index_[i]].Name() + "\"");
    }

    std::vector<Property> entries_;
    std::vector<std::size_t> index_;  // entries_ positions in name order
};

}  // namespace win
