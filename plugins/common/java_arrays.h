// A Java array's elements, borrowed for one native call: taken when the object is made and
// released with mode 0 (copied back and freed) when it goes. A null array, or one whose
// elements the VM cannot give, is not Ok and is never released. Header-only, so that libraries
// outside the plug-in frame (the launcher) use the same borrow.
#pragma once

#include <jni.h>

namespace plugin::java {

template <typename Array, typename Element>
class Elements {
  public:
    Elements(JNIEnv* env, Array array) : env_(env), array_(array) {
        if (env_ == nullptr || array_ == nullptr) return;
        length_ = env_->GetArrayLength(array_);
        elements_ = Get();
    }
    ~Elements() {
        if (elements_ != nullptr) Release();
    }
    Elements(const Elements&) = delete;
    Elements& operator=(const Elements&) = delete;

    bool Ok() const { return elements_ != nullptr; }
    Element* Data() const { return elements_; }
    jsize Length() const { return length_; }

  private:
    Element* Get();
    void Release();

    JNIEnv* env_;
    Array array_;
    Element* elements_ = nullptr;
    jsize length_ = 0;
};

template <>
inline jbyte* Elements<jbyteArray, jbyte>::Get() {
    return env_->GetByteArrayElements(array_, nullptr);
}
template <>
inline void Elements<jbyteArray, jbyte>::Release() {
    env_->ReleaseByteArrayElements(array_, elements_, 0);
}
template <>
inline jint* Elements<jintArray, jint>::Get() {
    return env_->GetIntArrayElements(array_, nullptr);
}
template <>
inline void Elements<jintArray, jint>::Release() {
    env_->ReleaseIntArrayElements(array_, elements_, 0);
}

using Bytes = Elements<jbyteArray, jbyte>;
using Ints = Elements<jintArray, jint>;

}  // namespace plugin::java
