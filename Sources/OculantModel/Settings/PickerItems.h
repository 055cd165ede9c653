#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

// One entry of a settings picker: the text it shows and the value it stands for.
template <typename Value> struct PickerItem {
    std::string title;
    Value value;
};

template <typename Value> using PickerItems = std::vector<PickerItem<Value>>;

// The entry that shows `stored`; nothing when none does (a value the picker does not offer stays
// stored and selects nothing).
template <typename Value>
std::optional<std::size_t> pickerIndex(const PickerItems<Value>& items, const Value& stored) {
    for (std::size_t index = 0; index < items.size(); ++index)
        if (items[index].value == stored)
            return index;
    return std::nullopt;
}

template <typename Value> std::vector<std::string> pickerTitles(const PickerItems<Value>& items) {
    std::vector<std::string> titles;
    titles.reserve(items.size());
    for (const auto& item : items)
        titles.push_back(item.title);
    return titles;
}

} // namespace oculant
