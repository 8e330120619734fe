// A display system's shared library, opened with dlopen by the backend that talks to it, so that
// the program maps only the libraries of the display it uses.
#pragma once

class DisplayLibrary {
public:
    // Opens the library soname names, for the life of the process (what it gives is called until
    // exit). Throws LibraryUnavailable naming it when it can't be opened.
    explicit DisplayLibrary(const char* soname);

    // Sets function to the address of the library's function name; throws LibraryUnavailable
    // naming the library and the function when it has none.
    template <typename Function>
    void Resolve(Function& function, const char* name) const {
        function = reinterpret_cast<Function>(Address(name));
    }

private:
    void* Address(const char* name) const;

    const char* soname_;
    void* handle_;
};
