// The program's arguments as UTF-8, read once at start. On Windows the C
// runtime's argv holds the system's code page, which cannot carry a Japanese
// path on most systems; the arguments are read again from the UTF-16 command
// line.
#pragma once

#include <string>
#include <vector>

namespace brellow {

// argv[0] included; argc and argv are what main received.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The arguments in main's form, for the code that reads argc and argv.
class Utf8Arguments {
public:
    Utf8Arguments(int argc, char** argv) : text_(CommandLineArguments(argc, argv)) {
        for (std::string& argument : text_) pointers_.push_back(argument.data());
        pointers_.push_back(nullptr);
    }
    Utf8Arguments(const Utf8Arguments&) = delete;
    Utf8Arguments& operator=(const Utf8Arguments&) = delete;

    int Count() const { return static_cast<int>(text_.size()); }
    char** Values() { return pointers_.data(); }

private:
    std::vector<std::string> text_;
    std::vector<char*> pointers_;
};

}  // namespace brellow
