// Header only.
#pragma once
// Handles to engine objects. A scene object or component that has been destroyed
// compares equal to nullptr through every Ref that points at it, so the shell can hold
// references across frames without ever touching freed memory.
#include <cstddef>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/error.h"

namespace bs {

struct LifeToken {
    bool alive = true;
};

// Base of everything that can be destroyed: scene objects and components.
class Object {
public:
    Object() : token_(std::make_shared<LifeToken>()) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() { token_->alive = false; }

    bool Alive() const { return token_->alive; }
    const std::shared_ptr<LifeToken>& Token() const { return token_; }

protected:
    void MarkDead() { token_->alive = false; }

private:
    std::shared_ptr<LifeToken> token_;
};

[[noreturn]] void ThrowNullReference(const std::type_info& type);

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) : token_(target ? target->Token() : nullptr), target_(target) {}
    Ref(T& target) : Ref(&target) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.Get())) {}

    // The target, or nullptr once it has been destroyed (or was never set).
    T* Get() const { return token_ && token_->alive ? target_ : nullptr; }
    explicit operator bool() const { return Get() != nullptr; }
    T* operator->() const { return &Required(); }
    T& operator*() const { return Required(); }
    T& Required() const {
        if (T* target = Get()) return *target;
        ThrowNullReference(typeid(T));
    }
    void Reset() {
        token_.reset();
        target_ = nullptr;
    }

    friend bool operator==(const Ref& a, std::nullptr_t) { return a.Get() == nullptr; }
    friend bool operator==(const Ref& a, const Ref& b) { return a.Get() == b.Get(); }

private:
    std::shared_ptr<LifeToken> token_;
    T* target_ = nullptr;
};

}  // namespace bs
