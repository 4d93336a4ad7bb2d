set role kiosk_owner;

-- The chain-wide ceiling of failed connection codes is a backstop against a
-- walk of the code space from many addresses. It holds back only the sources
-- that fail: while the chain is over it, an address that has made a few failed
-- attempts in the window waits, and an address that has not failed is served,
-- so addresses typing wrong codes cannot keep a new kiosk with a valid code
-- from connecting anywhere in the chain. verify_device_token (0007) reads the
-- setting added here.

alter table private.settings
  add column code_max_failures_per_source_over_ceiling integer not null default 3
    check (code_max_failures_per_source_over_ceiling > 0);
comment on column private.settings.code_max_failures is
  'failed connection codes within the window over all sources, past which failing sources wait sooner (the backstop)';
comment on column private.settings.code_max_failures_per_source_over_ceiling is
  'failed connection codes within the window from one source address, after which its codes wait while the chain is over code_max_failures';

-- Failed codes within the window, of one source or (null) of all.
create function private.recent_code_failures(p_source text) returns integer
language sql stable
set search_path = pg_catalog, private
as $$
  select count(*)::integer from private.connection_code_failures
   where (p_source is null or source = p_source)
     and failed_at > now() - (private.setting_row()).code_attempt_window
$$;
