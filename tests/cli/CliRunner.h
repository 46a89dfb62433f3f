#pragma once

// Runs twl commands in-process with captured output, for the CLI tests.

#include "CliMain.h"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace twl::cli::testing {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// `factory` stands in media for paths (see fixtures::MemoryFactory); files are read without.
inline CliRun RunTwl(const std::vector<std::string>& words,
                     std::optional<std::string> twlDrives = std::nullopt,
                     const std::string& input = {}, ReaderFactory factory = {}) {
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in(input);
    CliContext context{out, err, &in, std::move(twlDrives), false, std::move(factory)};
    CliRun run;
    run.status = CliMain(words, context);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The rows of `twl tree --format tsv`'s output, each split at its tabs; the header left out.
inline std::vector<std::vector<std::string>> TsvRows(const std::string& tsv) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(tsv);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        std::vector<std::string>& row = rows.emplace_back();
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            row.push_back(field);
    }
    return rows;
}

} // namespace twl::cli::testing
