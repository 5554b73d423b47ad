// Binding of optional system functions by name: a library that may be missing, and
// functions in it that may be missing.
#pragma once

#include <string>

namespace netsession {

class OptionalLibrary {
  public:
    // Loads the library by name (dlopen's search rules); a missing library leaves the
    // object empty.
    explicit OptionalLibrary(const std::string& name);
    ~OptionalLibrary();

    OptionalLibrary(OptionalLibrary&& other) noexcept;
    OptionalLibrary& operator=(OptionalLibrary&& other) noexcept;
    OptionalLibrary(const OptionalLibrary&) = delete;
    OptionalLibrary& operator=(const OptionalLibrary&) = delete;

    bool IsLoaded() const { return handle_ != nullptr; }

    // The named symbol, or null when the library or the symbol is missing. Valid while
    // this object lives.
    void* Symbol(const char* name) const;

    template <class Function>
    Function* Find(const char* name) const {
        return reinterpret_cast<Function*>(Symbol(name));
    }

  private:
    void* handle_ = nullptr;
};

}  // namespace netsession
