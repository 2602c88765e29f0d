#pragma once
// Observable values: the window's controls held as data. The ui binds widgets to them both
// ways; the logic reads and writes them and never touches a widget.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qb::core {

template <typename T>
class Field {
public:
    using Listener = std::function<void(const T&)>;

    Field() = default;
    explicit Field(T initial) : value_(std::move(initial)) {}
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    // Listeners run on every change, in the order they were added. A listener may set the
    // field again (the name rule does); the nested change notifies in turn.
    void set(const T& v) {
        if (v == value_) return;
        value_ = v;
        T snapshot = value_;
        for (std::size_t i = 0; i < listeners_.size(); ++i) listeners_[i](snapshot);
    }
    Field& operator=(const T& v) {
        set(v);
        return *this;
    }
    void onChange(Listener l) { listeners_.push_back(std::move(l)); }

private:
    T value_{};
    std::vector<Listener> listeners_;
};

// A positional text list (visible or hidden) with an optional selection.
class ListBox {
public:
    enum class Change { Reset, Added, Removed, Selection };
    using Listener = std::function<void(Change, int index)>;

    int count() const { return static_cast<int>(items_.size()); }
    const std::string& item(int i) const { return items_.at(static_cast<std::size_t>(i)); }
    const std::vector<std::string>& items() const { return items_; }
    int selected() const { return selected_; }  // -1: none
    std::string selectedText() const { return selected_ >= 0 ? item(selected_) : std::string(); }

    void add(std::string s) {
        items_.push_back(std::move(s));
        notify(Change::Added, count() - 1);
    }
    void insert(int at, std::string s) {
        items_.insert(items_.begin() + at, std::move(s));
        if (selected_ >= at) ++selected_;
        notify(Change::Added, at);
    }
    void remove(int at) {
        items_.erase(items_.begin() + at);
        if (selected_ == at)
            selected_ = -1;
        else if (selected_ > at)
            --selected_;
        notify(Change::Removed, at);
    }
    void set(int at, std::string s) {
        items_.at(static_cast<std::size_t>(at)) = std::move(s);
        notify(Change::Reset, at);
    }
    void clear() {
        items_.clear();
        selected_ = -1;
        notify(Change::Reset, -1);
    }
    void select(int i) {
        if (i < -1 || i >= count()) i = -1;
        if (i == selected_) return;
        selected_ = i;
        notify(Change::Selection, i);
    }
    void onChange(Listener l) { listeners_.push_back(std::move(l)); }

private:
    void notify(Change c, int i) {
        for (auto& l : listeners_) l(c, i);
    }
    std::vector<std::string> items_;
    int selected_ = -1;
    std::vector<Listener> listeners_;
};

}  // namespace qb::core
