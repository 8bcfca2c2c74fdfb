/*
 * Implements the base classes. Free runs BeforeDestruction before deleting, and components
 * register with their owner, which frees them on destruction. The TStrings helpers use only the
 * virtual Count, Get, Insert and Clear, and TStringList stores its lines in a vector and
 * range-checks every index.
 */
#include "vcl/classes.h"

#include <algorithm>

namespace vcl {

void TObject::Free() {
    BeforeDestruction();
    delete this;
}

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_ != nullptr) {
        // The owner's destructor frees everything registered here.
        owner_->components_.push_back(this);
    }
}

TComponent::~TComponent() {
    // Children are freed last-created first. Each child's owner_ is cleared and the child popped
    // before Free, so its own destructor skips the erase below and leaves this vector alone.
    while (!components_.empty()) {
        TComponent* last = components_.back();
        last->owner_ = nullptr;
        components_.pop_back();
        last->Free();
    }
    if (owner_ != nullptr) {
        // Unregistering here stops the owner from freeing this component a second time.
        std::erase(owner_->components_, this);
    }
}

int TStrings::Add(const String& text) {
    const int index = Count();
    Insert(index, text);
    return index;
}

int TStrings::IndexOf(const String& text) const {
    for (int i = 0; i < Count(); ++i) {
        if (Get(i) == text) {
            return i;
        }
    }
    return -1;
}

void TStrings::Assign(const TStrings& other) {
    Clear();
    for (int i = 0; i < other.Count(); ++i) {
        Add(other.Get(i));
    }
}

String TStrings::Text() const {
    String text;
    for (int i = 0; i < Count(); ++i) {
        text += Get(i) + "\r\n";
    }
    return text;
}

void TStrings::SetText(const String& text) {
    Clear();
    std::size_t start = 0;
    // Empty text leaves the list empty. A final line break adds no empty line, so "a\r\nb\n" gives
    // two lines, "a" and "b".
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == String::npos) {
            Add(text.substr(start));
            break;
        }
        Add(text.substr(start, end - start));
        // CR LF counts as one break, while a lone CR or LF each ends a line. So "a\n\nb" gives
        // "a", "", "b".
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
}

String TStringList::Get(int index) const {
    if (index < 0 || index >= Count()) {
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    return items_[static_cast<std::size_t>(index)];
}

void TStringList::Insert(int index, const String& text) {
    // Count itself is allowed, which appends at the end.
    if (index < 0 || index > Count()) {
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    items_.insert(items_.begin() + index, text);
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) {
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    items_.erase(items_.begin() + index);
}

} // namespace vcl
