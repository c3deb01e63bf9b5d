-- The two roles of a shared book on PostgreSQL, given their rights in one database.
-- Run it as the book's owner (the role that ran `qvhost book init`), after the init:
--
--   psql "postgresql://owner@dbhost/ledger" -v loader=qv_loader -v reconciler=qv_reconciler \
--        -v ON_ERROR_STOP=1 -f docs/pg-roles.sql
--
-- The roles themselves are the site's (CREATE ROLE qv_loader LOGIN; a password set with
-- \password, never written here).
--
-- loader:     loads figures (book import-*, book set-date) and may reconcile.
-- reconciler: reads the figures and writes only its session's statement store, a
--             temporary table (hence TEMPORARY); every load is refused.

REVOKE ALL ON DATABASE :"DBNAME" FROM PUBLIC;
GRANT CONNECT, TEMPORARY ON DATABASE :"DBNAME" TO :"loader", :"reconciler";
GRANT USAGE ON SCHEMA public TO :"loader", :"reconciler";
GRANT SELECT ON meta, account_sets, securities, pnl TO :"loader", :"reconciler";
GRANT INSERT, UPDATE ON meta, account_sets, securities, pnl TO :"loader";
