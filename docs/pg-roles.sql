-- The two roles of a shared book on PostgreSQL, given their rights in one database.
-- Run it as the book's owner (the role that ran `qvhost book init`), after the init:
--
--   psql "postgresql://owner@dbhost/ledger" -v loader=qv_loader -v reconciler=qv_reconciler \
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
GRANT SELECT, INSERT ON records TO :"loader", :"reconciler";
GRANT SELECT ON record_signoffs TO :"loader", :"reconciler";
\if :{?reviewer}
GRANT CONNECT, TEMPORARY ON DATABASE :"DBNAME" TO :"reviewer";
GRANT USAGE ON SCHEMA public TO :"reviewer";
GRANT SELECT ON meta, records, record_signoffs TO :"reviewer";
GRANT INSERT ON record_signoffs TO :"reviewer";
\endif
