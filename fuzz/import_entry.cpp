// SPDX-License-Identifier: GPL-3.0-or-later
#include "import_entry.h"

#include "run_recorder.h"
#include "run_table.h"
#include "run_store.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace runvela::fuzz {

namespace {

// Imports one input after another into a single store that lives as long as the process, and
// aborts at the first failed check, which a fuzzer records as a crash. ImportOne writes the bytes
// to a file, imports it and compares the store's Fingerprint with the one taken before the first
// input. Runs from an accepted file are loaded, turned into a table and removed again, so the next
// input meets the same store.
[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "import broke a promise: %s\n", what.c_str());
    std::abort();
}

// The store every input is imported into, and the file the input is written to.
struct Place {
    std::filesystem::path folder;
    std::unique_ptr<RunStore> store;

    Place() {
        std::random_device random;
        // The random name keeps fuzz processes running side by side out of each other's folders.
        folder = std::filesystem::temp_directory_path() /
                 ("runvela-fuzz-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(folder);
        RunStore::Opening opening = RunStore::open(folder / "runs.sqlite");
        if (!opening.store)
            Broken("no store: " + opening.message);
        store = std::move(opening.store);
        // One seeded run gives the fingerprint contents that a bad import could damage. ImportOne
        // knows this run by its uuid and leaves it in place, so the two literals must stay equal.
        RunBeginning beginning;
        beginning.uuid = "0d9c1d7e-8a7b-4c3d-9e2f-112233445566";
        beginning.label = "kept before";
        beginning.header = {"Points", "Time"};
        beginning.tableRows = 3;
        const RunStore::RunToken run = store->begin(beginning);
        store->appendPoints(run, {{1, 0.0155, {"0,0155"}}, {2, 0.031, {"0,031"}}});
        store->end(run, "End");
        store->flush();
    }
    ~Place() {
        // The store is closed before its folder goes, as some systems refuse to delete an open
        // file. The error_code overload keeps a failed removal from throwing out of the
        // destructor.
        store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// All the store holds, as far as an import could change it.
std::string Fingerprint(RunStore& store) {
    // The deleted shelf is counted too, so a run left there shows up as a difference even though
    // the live list looks the same.
    std::string all = std::to_string(store.count(RunStore::Shelf::RecentlyDeleted)) + "\n";
    for (const RunSummary& run : store.list(0, 1000))
        all += run.uuid + "|" + run.label + "|" + run.ending + "|" + std::to_string(run.points) +
               "|" + std::to_string(store.load(run.id)->changes.size()) + "\n";
    return all;
}

} // namespace

void ImportOne(const std::uint8_t* data, std::size_t size) {
    static Place place;
    RunStore& store = *place.store;
    // Initialised after `place`, on the first call only, so it describes the store with just the
    // seeded run in it.
    static const std::string before = Fingerprint(store);
    const std::filesystem::path file = place.folder / "input.runvela";
    // The temporary stream closes at the end of this statement, so all bytes are written before
    // the import opens the file. Truncating stops a short input from keeping the tail of a longer
    // one before it.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    try {
        store.importRuns(file);
    } catch (const StoreError& refusal) {
        if (Fingerprint(store) != before)
            Broken(std::string("a refused file changed the store: ") + refusal.what());
        return;
    }
    // What was imported shows as the window shows it, and goes again.
    std::vector<std::int64_t> added;
    for (const RunSummary& run : store.list(0, 100'000)) {
        const std::optional<StoredRun> stored = store.load(run.id);
        if (!stored)
            Broken("a listed run does not load");
        // Built only to prove that it can be; the table is dropped at once.
        RunTable(ToRunRecord(*stored), ',');
        if (run.uuid != "0d9c1d7e-8a7b-4c3d-9e2f-112233445566")
            added.push_back(run.id);
    }
    store.remove(added);
    // One millisecond past the present, so that runs removed in this very millisecond fall before
    // the cutoff.
    store.purgeDeleted(UtcNowMs() + 1);
    if (Fingerprint(store) != before)
        Broken("the store did not come back to what it was");
}

} // namespace runvela::fuzz
