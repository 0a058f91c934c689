// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real PostgreSQL from Debian's package for a test: its own cluster in a temporary folder,
// listening on a Unix socket there only, with the school's schema, the roles bench_a, bench_b
// (runvela_bench) and teacher (runvela_teacher), all let in without a password. PostgreSQL will
// not run as root: then its programs run as the package's user postgres.
// A Windows test under wine cannot start Linux's PostgreSQL: it uses the one CTest's fixture
// started on 127.0.0.1 (postgres_fixture.sh), whose connection is in the file named by
// RUNVELA_TEST_POSTGRES, with the database and roles made anew for each test.

#include "pg.h"
#include "sample_runs.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace runvela::testing {

class PostgresServer {
public:
    PostgresServer() {
        if (!launch())
            return;
        {
            pg::Connection admin(connection("runvela_admin", "postgres"));
#ifdef _WIN32
            // The fixture's server outlives each test: what the last one made goes first.
            admin.exec("DROP DATABASE IF EXISTS runvela WITH (FORCE)");
            admin.exec("DROP ROLE IF EXISTS bench_a, bench_b, teacher, runvela_bench, "
                       "runvela_teacher");
#endif
            admin.exec("CREATE DATABASE runvela");
        }
        pg::Connection school(connection("runvela_admin"));
        std::ifstream script(RUNVELA_SCHOOL_SQL);
        std::stringstream text;
        text << script.rdbuf();
        school.exec("SET client_min_messages = warning");
        school.exec(text.str());
        school.exec("CREATE ROLE bench_a LOGIN IN ROLE runvela_bench; "
                    "CREATE ROLE bench_b LOGIN IN ROLE runvela_bench; "
                    "CREATE ROLE teacher LOGIN IN ROLE runvela_teacher");
    }
    ~PostgresServer() {
#ifndef _WIN32
        if (!bin_.empty())
            stop();
#endif
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Empty when it runs; else why not, for the test's skip message.
    const std::string& unavailable() const {
        return why_;
    }

    std::string connection(const std::string& role, const std::string& database = "runvela") const {
        return server_ + " dbname=" + database + " user=" + role;
    }

#ifdef _WIN32
    // The fixture's server is stopped and started by CTest only.
    static constexpr bool canStop = false;
    bool start() {
        return false;
    }
    bool stop() {
        return false;
    }

private:
    bool launch() {
        const char* file = std::getenv("RUNVELA_TEST_POSTGRES");
        std::ifstream in(file != nullptr ? file : "");
        std::getline(in, server_);
        if (server_.empty())
            why_ =
                "no PostgreSQL: RUNVELA_TEST_POSTGRES names no file with its connection (CTest's "
                "fixture postgres_start writes it)";
        return why_.empty();
    }
#else
public:
    static constexpr bool canStop = true;
    bool start() {
        return run("pg_ctl -D " + data() + " -l " + (folder_ / "log").string() +
                   " -w -o \"-c listen_addresses='' -k " + folder_.path().string() +
                   " -c fsync=off\" start");
    }
    bool stop() {
        return run("pg_ctl -D " + data() + " -m fast -w stop");
    }

private:
    bool launch() {
        for (const char* version : {"17", "16", "15"}) {
            const std::filesystem::path bin =
                std::string("/usr/lib/postgresql/") + version + "/bin";
            if (std::filesystem::exists(bin / "initdb")) {
                bin_ = bin;
                break;
            }
        }
        if (bin_.empty()) {
            why_ = "PostgreSQL is not installed (apt install postgresql)";
            return false;
        }
        if (::geteuid() == 0) {
            asUser_ = "runuser -u postgres -- ";
            if (std::system(("chown postgres " + folder_.path().string()).c_str()) != 0) {
                why_ = "the test's folder cannot be given to the user postgres";
                return false;
            }
        }
        if (!run("initdb -D " + data() + " -U runvela_admin -A trust -E UTF8 --locale=C -N") ||
            !start()) {
            why_ = "PostgreSQL did not start: " + log();
            return false;
        }
        server_ = "host=" + folder_.path().string();
        return true;
    }
    std::string data() const {
        return (folder_ / "data").string();
    }
    std::string log() const {
        std::ifstream in(folder_ / "log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool run(const std::string& command) const {
        return std::system(
                   (asUser_ + (bin_ / "").string() + command + " >/dev/null 2>&1").c_str()) == 0;
    }

    TempFolder folder_;
    std::filesystem::path bin_;
    std::string asUser_;
#endif

    std::string server_; // "host=… port=…", without a database or user
    std::string why_;
};

} // namespace runvela::testing
