-- The two roles of a shared book on PostgreSQL, given their rights in one database.
-- Run it as a superuser (the last part needs one), after `qvhost book init`:
--
--   psql "postgresql://postgres@dbhost/ledger" -v loader=qv_loader -v reconciler=qv_reconciler \
--        -v reviewer=qv_reviewer -v ON_ERROR_STOP=1 -f docs/pg-roles.sql
--
-- The roles themselves are the site's (CREATE ROLE qv_loader LOGIN; a password set with
-- \password, never written here).
--
-- loader:     loads figures (book import-*, book set-date) and may reconcile.
-- reconciler: reads the figures and writes only its session's statement store, a
--             temporary table (hence TEMPORARY); every load is refused.
-- reviewer:   (optional) reads the record of reconciliations and signs records off;
--             it reads no figures, so it can neither load nor reconcile.
--
-- The record of reconciliations is kept as it was written: the roles that reconcile may
-- add records and read them, the reviewer may add sign-offs and read them; nobody but
-- the owner may change or delete either.

REVOKE ALL ON DATABASE :"DBNAME" FROM PUBLIC;
GRANT CONNECT, TEMPORARY ON DATABASE :"DBNAME" TO :"loader", :"reconciler";
GRANT USAGE ON SCHEMA public TO :"loader", :"reconciler";
GRANT SELECT ON meta, account_sets, securities, pnl TO :"loader", :"reconciler";
GRANT INSERT, UPDATE ON meta, account_sets, securities, pnl TO :"loader";
GRANT SELECT, INSERT ON records, record_grids TO :"loader", :"reconciler";
GRANT SELECT ON record_signoffs TO :"loader", :"reconciler";
\if :{?reviewer}
GRANT CONNECT, TEMPORARY ON DATABASE :"DBNAME" TO :"reviewer";
GRANT USAGE ON SCHEMA public TO :"reviewer";
GRANT SELECT ON meta, records, record_grids, record_signoffs TO :"reviewer";
GRANT INSERT ON record_signoffs TO :"reviewer";
REVOKE EXECUTE ON FUNCTION pg_catalog.lo_creat(integer), pg_catalog.lo_create(oid),
    pg_catalog.lo_from_bytea(oid, bytea) FROM :"reviewer";
\endif

-- Nothing else stays behind in the book's database: no role of the site creates tables
-- in `public` (servers before 15 let PUBLIC do so) nor large objects, which outlive the
-- session that made them. Both are owned by the server's administrator on most sites,
-- so run this part as a superuser; the check after it stops the script when a right is left.
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION pg_catalog.lo_creat(integer), pg_catalog.lo_create(oid),
    pg_catalog.lo_from_bytea(oid, bytea) FROM PUBLIC, :"loader", :"reconciler";
SELECT has_schema_privilege(:'reconciler', 'public', 'CREATE')
       OR has_function_privilege(:'reconciler', 'pg_catalog.lo_from_bytea(oid, bytea)', 'EXECUTE')
       OR has_function_privilege(:'reconciler', 'pg_catalog.lo_create(oid)', 'EXECUTE')
       OR has_function_privilege(:'reconciler', 'pg_catalog.lo_creat(integer)', 'EXECUTE') AS qv_rights_left
\gset
\if :qv_rights_left
DO $$ BEGIN RAISE EXCEPTION 'the reconciling role may still create tables in public or large objects: run docs/pg-roles.sql as a superuser'; END $$;
\endif
