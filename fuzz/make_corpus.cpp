// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpus of the import's fuzz target: sound files of the first and the present
// version, and each hostile file of the store's tests that is a file's bytes alone, all made
// from a small sound export (512-byte pages, a few kB each).
//
//   build/default/fuzz/make_corpus fuzz/corpus

#include "hostile_files.h"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace runvela::testing;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    TempFolder work;
    const std::filesystem::path sound = work / "sound.runvela";
    MakeSoundFile(sound);
    EditFile(sound, "PRAGMA page_size = 512; VACUUM");
    int written = 0;
    const auto place = [&](const std::string& name) {
        const std::filesystem::path file = folder / name;
        std::filesystem::remove(file);
        ++written;
        return file;
    };
    // Files made from nothing get small pages too, where they are databases at all.
    const auto shrunk = [](const std::filesystem::path& file) {
        try {
            runvela::sql::Database db(file, runvela::sql::Database::Mode::ReadWrite);
            if (db.queryInt("PRAGMA page_size") > 512)
                db.exec("PRAGMA page_size = 512; VACUUM");
        } catch (const runvela::sql::SqliteError&) {
        }
    };
    std::filesystem::copy_file(sound, place("sound.runvela"));
    MakeFirstVersionStore(place("first-version.runvela"));
    shrunk(folder / "first-version.runvela");
    for (const FileCase& c : HostileFiles()) {
        if (c.seed) {
            c.make(place(c.name), sound);
            shrunk(folder / c.name);
        }
    }
    std::printf("%d files in %s\n", written, folder.string().c_str());
}
