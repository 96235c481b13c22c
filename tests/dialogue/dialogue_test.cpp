// Runs every dialogue of a table through a program given on the command line
// (a host port, or the emulator with an image), byte for byte:
//   dialogue-tests [gtest options] DIALOGUE_FILE -- PROGRAM [ARGS...]
#include "dialogue_file.hpp"
#include "program_output.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <iostream>

namespace {

using testing_support::Dialogue;

class DialogueTest : public testing::Test {
public:
    DialogueTest(std::vector<std::string> program, Dialogue dialogue)
        : program_(std::move(program)), dialogue_(std::move(dialogue))
    {
    }

    void TestBody() override
    {
        EXPECT_TRUE(testing_support::printed_exactly(testing_support::run_program(program_, dialogue_.typed),
                                                     dialogue_.expected));
    }

private:
    std::vector<std::string> program_;
    Dialogue dialogue_;
};

std::string test_name(const std::string& case_name)
{
    std::string name;
    for (const char c : case_name) {
        name.push_back(std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_');
    }
    return name;
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // What gtest left of the command line is the table, then the program and
    // its arguments.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 3 || args[1] != "--") {
        std::cerr << "usage: dialogue-tests [gtest options] DIALOGUE_FILE -- PROGRAM [ARGS...]\n";
        return 2;
    }
    const std::string& table = args[0];
    const std::vector<std::string> program(args.begin() + 2, args.end());
    try {
        const auto dialogues = testing_support::load_dialogues(table);
        if (dialogues.empty()) {
            // A table that tests nothing must not pass.
            std::cerr << table << ": no case in the file\n";
            return 2;
        }
        for (const auto& dialogue : dialogues) {
            const std::string name = test_name(dialogue.name);
            testing::RegisterTest(
                "Dialogue", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                [program, dialogue]() -> testing::Test* { return new DialogueTest(program, dialogue); });
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 2;
    }
    return RUN_ALL_TESTS();
}
