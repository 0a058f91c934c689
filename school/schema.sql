-- SPDX-License-Identifier: GPL-3.0-or-later
-- A school's Runvela database: every bench's runs, sent there by each bench's Runvela.
--
-- Run once, as the database's owner, in a database of its own:
--     createdb runvela && psql -d runvela -f schema.sql
-- Running it again changes nothing. It makes two roles to grant to login roles:
--     runvela_bench    sends a bench's runs: sees, adds and changes only the runs it sent itself
--     runvela_teacher  reads every bench's runs
-- e.g. CREATE ROLE bench1 LOGIN IN ROLE runvela_bench;  CREATE ROLE physics LOGIN IN ROLE runvela_teacher;

BEGIN;

DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'runvela_bench') THEN
        CREATE ROLE runvela_bench NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'runvela_teacher') THEN
        CREATE ROLE runvela_teacher NOLOGIN;
    END IF;
END
$$;

CREATE SCHEMA IF NOT EXISTS runvela;

-- One run or Timing recording as its bench kept it; the UUID is the bench's own, so a run sent
-- twice is one row.
CREATE TABLE IF NOT EXISTS runvela.runs (
    uuid uuid PRIMARY KEY,
    owner name NOT NULL DEFAULT current_user, -- the login role that sent it
    bench text NOT NULL,                      -- the bench's name as its Runvela gives it
    kind text NOT NULL CHECK (kind IN ('table', 'timing')),
    started_utc_ms bigint NOT NULL,
    started_local text NOT NULL,
    label text NOT NULL DEFAULT '',
    ending text NOT NULL,
    deleted boolean NOT NULL DEFAULT false,
    points_typed text NOT NULL,
    distance_typed text NOT NULL,
    mass_typed text NOT NULL,
    speed_typed text NOT NULL,
    points_requested integer NOT NULL,
    distance double precision NOT NULL,
    mass double precision NOT NULL,
    initial_speed double precision NOT NULL,
    decimal_separator text NOT NULL,
    adapters text[] NOT NULL,
    program_version text NOT NULL,
    points_rule text NOT NULL,
    start_ns bigint NOT NULL,
    tick_origin_ns bigint,
    settings text,
    header text[] NOT NULL,
    table_rows integer NOT NULL,
    row_labels text[] NOT NULL,
    point_count integer NOT NULL,
    received timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS runs_by_bench ON runvela.runs (bench, started_utc_ms);
CREATE INDEX IF NOT EXISTS runs_by_time ON runvela.runs (started_utc_ms);

-- Each change of a gate line, as the bench's driver stamped it.
CREATE TABLE IF NOT EXISTS runvela.changes (
    run uuid NOT NULL REFERENCES runvela.runs ON DELETE CASCADE,
    number integer NOT NULL,
    monotonic_ns bigint NOT NULL,
    status bigint NOT NULL,
    adapter integer NOT NULL,
    recovered_after_ns bigint,
    PRIMARY KEY (run, number)
);

-- The table's texts of runs kept before the record was (shown as they were).
CREATE TABLE IF NOT EXISTS runvela.points (
    run uuid NOT NULL REFERENCES runvela.runs ON DELETE CASCADE,
    number integer NOT NULL,
    tick_time double precision NOT NULL,
    cells text[] NOT NULL,
    PRIMARY KEY (run, number)
);

-- Benches see and change their own rows only; the teacher reads all. Nobody deletes: a run
-- deleted on its bench is marked so.
ALTER TABLE runvela.runs ENABLE ROW LEVEL SECURITY;
ALTER TABLE runvela.changes ENABLE ROW LEVEL SECURITY;
ALTER TABLE runvela.points ENABLE ROW LEVEL SECURITY;

DROP POLICY IF EXISTS bench_own ON runvela.runs;
CREATE POLICY bench_own ON runvela.runs TO runvela_bench
    USING (owner = current_user) WITH CHECK (owner = current_user);
DROP POLICY IF EXISTS teacher_reads ON runvela.runs;
CREATE POLICY teacher_reads ON runvela.runs FOR SELECT TO runvela_teacher USING (true);

DROP POLICY IF EXISTS bench_own ON runvela.changes;
CREATE POLICY bench_own ON runvela.changes TO runvela_bench
    USING (EXISTS (SELECT FROM runvela.runs r WHERE r.uuid = run AND r.owner = current_user))
    WITH CHECK (EXISTS (SELECT FROM runvela.runs r WHERE r.uuid = run AND r.owner = current_user));
DROP POLICY IF EXISTS teacher_reads ON runvela.changes;
CREATE POLICY teacher_reads ON runvela.changes FOR SELECT TO runvela_teacher USING (true);

DROP POLICY IF EXISTS bench_own ON runvela.points;
CREATE POLICY bench_own ON runvela.points TO runvela_bench
    USING (EXISTS (SELECT FROM runvela.runs r WHERE r.uuid = run AND r.owner = current_user))
    WITH CHECK (EXISTS (SELECT FROM runvela.runs r WHERE r.uuid = run AND r.owner = current_user));
DROP POLICY IF EXISTS teacher_reads ON runvela.points;
CREATE POLICY teacher_reads ON runvela.points FOR SELECT TO runvela_teacher USING (true);

GRANT USAGE ON SCHEMA runvela TO runvela_bench, runvela_teacher;
GRANT SELECT, INSERT ON runvela.runs, runvela.changes, runvela.points TO runvela_bench;
-- A bench changes only what can change on a kept run: its label, whether it is deleted, its end.
GRANT UPDATE (label, deleted, ending, point_count) ON runvela.runs TO runvela_bench;
GRANT SELECT ON runvela.runs, runvela.changes, runvela.points TO runvela_teacher;

-- The class view listens: each run added or changed is said on the channel runvela_runs.
CREATE OR REPLACE FUNCTION runvela.say_run() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    PERFORM pg_notify('runvela_runs', NEW.uuid::text);
    RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS say_run ON runvela.runs;
CREATE TRIGGER say_run AFTER INSERT OR UPDATE ON runvela.runs
    FOR EACH ROW EXECUTE FUNCTION runvela.say_run();

COMMIT;
