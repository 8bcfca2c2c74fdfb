// The form library's base classes: objects, components with an owner that frees them,
// string lists. Texts are 8-bit strings, as the system's "A" functions take them.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vcl {

using String = std::string;

class TObject {
public:
    virtual ~TObject() = default;
    // Runs BeforeDestruction, then deletes. Free forms and components this way so that their
    // OnDestroy handlers run while the whole object still exists.
    void Free();

protected:
    virtual void BeforeDestruction() {}
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// Something that belongs to an owner; an owner frees what it owns (last created first).
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const String& Name() const { return name_; }
    void SetName(const String& name) { name_ = name; }
    const std::vector<TComponent*>& Components() const { return components_; }
    int Tag = 0;

private:
    TComponent* owner_;
    String name_;
    std::vector<TComponent*> components_;
};

// An ordered list of texts.
class TStrings {
public:
    virtual ~TStrings() = default;
    virtual int Count() const = 0;
    virtual String Get(int index) const = 0;
    virtual void Insert(int index, const String& text) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    int Add(const String& text);
    String operator[](int index) const { return Get(index); }
    int IndexOf(const String& text) const;
    void Assign(const TStrings& other);
    // The lines joined, each followed by CR LF.
    String Text() const;
    void SetText(const String& text);
};

class TStringList : public TStrings {
public:
    int Count() const override { return static_cast<int>(items_.size()); }
    String Get(int index) const override;
    void Insert(int index, const String& text) override;
    void Delete(int index) override;
    void Clear() override { items_.clear(); }

private:
    std::vector<String> items_;
};

// A list index out of range and similar misuse, as the platform's list error.
class EListError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// An operation the object's state does not allow (a visible window made modal, say).
class EInvalidOperation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace vcl
