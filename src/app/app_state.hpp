#pragma once

#include <any>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace quenzar {

// Values registered once at start-up and looked up by their type by the command handlers.
class AppState {
public:
    template <typename T>
    void manage(T value) {
        values_.insert_or_assign(std::type_index(typeid(T)), std::any(std::move(value)));
    }

    template <typename T>
    const T* try_get() const {
        auto found = values_.find(std::type_index(typeid(T)));
        return found == values_.end() ? nullptr : std::any_cast<T>(&found->second);
    }

    template <typename T>
    const T& get() const {
        if (const T* value = try_get<T>()) return *value;
        throw std::logic_error("application state not registered");
    }

private:
    std::unordered_map<std::type_index, std::any> values_;
};

}  // namespace quenzar
