#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

namespace kivo {

// What running an operation involves: nine one-bit members in a 16-bit set.
// A raw value is kept as given, undefined bits included; a member constant
// converts to the one-member set, so sets and members mix freely.
struct RecipeCapabilities {
    std::uint16_t rawValue = 0;

    constexpr RecipeCapabilities() = default;
    constexpr RecipeCapabilities(std::uint32_t raw) : rawValue(static_cast<std::uint16_t>(raw)) { }
    // The union of the members; none gives the empty set.
    static constexpr RecipeCapabilities of(std::initializer_list<RecipeCapabilities> members)
    {
        RecipeCapabilities set;
        for (RecipeCapabilities member : members)
            set.formUnion(member);
        return set;
    }

    static constexpr std::uint32_t fileTransform = 0x001;
    static constexpr std::uint32_t headless = 0x002;
    static constexpr std::uint32_t chainable = 0x004;
    static constexpr std::uint32_t requiresInteraction = 0x008;
    static constexpr std::uint32_t requiresConfirmation = 0x010;
    static constexpr std::uint32_t requiresPreview = 0x020;
    static constexpr std::uint32_t mutation = 0x040;
    static constexpr std::uint32_t sharing = 0x080;
    static constexpr std::uint32_t clipboard = 0x100;
    static constexpr std::uint32_t definedMembers = 0x1FF;

    // Set algebra over the raw value.
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(RecipeCapabilities member) const { return (rawValue & member.rawValue) == member.rawValue; }
    constexpr RecipeCapabilities unionWith(RecipeCapabilities other) const { return { std::uint32_t(rawValue | other.rawValue) }; }
    constexpr RecipeCapabilities intersection(RecipeCapabilities other) const { return { std::uint32_t(rawValue & other.rawValue) }; }
    constexpr RecipeCapabilities symmetricDifference(RecipeCapabilities other) const { return { std::uint32_t(rawValue ^ other.rawValue) }; }
    constexpr RecipeCapabilities subtracting(RecipeCapabilities other) const { return { std::uint32_t(rawValue & ~other.rawValue) }; }
    constexpr void formUnion(RecipeCapabilities other) { rawValue = unionWith(other).rawValue; }
    constexpr void formIntersection(RecipeCapabilities other) { rawValue = intersection(other).rawValue; }
    constexpr void formSymmetricDifference(RecipeCapabilities other) { rawValue = symmetricDifference(other).rawValue; }
    constexpr void subtract(RecipeCapabilities other) { rawValue = subtracting(other).rawValue; }
    constexpr bool isSubset(RecipeCapabilities of) const { return subtracting(of).isEmpty(); }
    constexpr bool isSuperset(RecipeCapabilities of) const { return of.isSubset(*this); }
    constexpr bool isDisjoint(RecipeCapabilities with) const { return intersection(with).isEmpty(); }

    // Whether the member was new, and the member as it is in the set now.
    constexpr std::pair<bool, RecipeCapabilities> insert(RecipeCapabilities member)
    {
        if (contains(member))
            return { false, intersection(member) };
        formUnion(member);
        return { true, member };
    }
    // The bits that were set and are removed; none when none of them was set.
    constexpr std::optional<RecipeCapabilities> remove(RecipeCapabilities member)
    {
        RecipeCapabilities removed = intersection(member);
        if (removed.isEmpty())
            return std::nullopt;
        subtract(member);
        return removed;
    }
    // Adds the member; the bits of it that were set already, or none.
    constexpr std::optional<RecipeCapabilities> update(RecipeCapabilities member)
    {
        RecipeCapabilities already = intersection(member);
        formUnion(member);
        if (already.isEmpty())
            return std::nullopt;
        return already;
    }

    // A file transform that needs no one: nothing interactive, confirming,
    // previewing, mutating, sharing or copying.
    constexpr bool canRunHeadlessly() const { return (rawValue & 0x1FB) == 0x003; }
    // Exactly fileTransform, headless and chainable among the defined members.
    constexpr bool fitsImageChain() const { return (rawValue & definedMembers) == 0x007; }
    constexpr bool operator==(const RecipeCapabilities&) const = default;
};

constexpr RecipeCapabilities operator|(RecipeCapabilities a, RecipeCapabilities b) { return a.unionWith(b); }
constexpr RecipeCapabilities operator&(RecipeCapabilities a, RecipeCapabilities b) { return a.intersection(b); }
constexpr RecipeCapabilities operator^(RecipeCapabilities a, RecipeCapabilities b) { return a.symmetricDifference(b); }
constexpr RecipeCapabilities operator-(RecipeCapabilities a, RecipeCapabilities b) { return a.subtracting(b); }

}
