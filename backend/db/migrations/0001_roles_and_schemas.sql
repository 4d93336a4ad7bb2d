-- Roles, schemas and extensions. Runs as the cluster's superuser; every later
-- migration switches to kiosk_owner so that nothing the API reaches is owned by
-- a superuser.

do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'service_role') then
    create role service_role nologin noinherit bypassrls;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'kiosk_owner') then
    create role kiosk_owner nologin;
  end if;
  -- The gateway logs in as this role and switches to anon or authenticated for
  -- each request, as the hosted REST layer does. Its password is set by the
  -- cluster script from a generated secret.
  if not exists (select 1 from pg_roles where rolname = 'kiosk_gateway') then
    create role kiosk_gateway login noinherit;
  end if;
end
$$;

grant anon, authenticated, service_role to kiosk_gateway;

do $$
begin
  execute format('grant create, connect on database %I to kiosk_owner', current_database());
  execute format('alter database %I set timezone to %L', current_database(), 'UTC');
end
$$;

create schema if not exists extensions authorization kiosk_owner;
create extension if not exists pgcrypto with schema extensions;

-- public: what the REST layer exposes. private: secrets and helpers that only
-- security-definer procedures touch. realtime: the change feed queue.
-- kiosk_admin: back-office procedures, reachable only through psql.
alter schema public owner to kiosk_owner;
revoke create on schema public from public;
create schema if not exists private authorization kiosk_owner;
create schema if not exists realtime authorization kiosk_owner;
create schema if not exists kiosk_admin authorization kiosk_owner;
revoke all on schema private, realtime, kiosk_admin from public;

grant usage on schema public to anon, authenticated, service_role;
grant usage on schema extensions to anon, authenticated, service_role, kiosk_gateway;
grant usage on schema realtime to kiosk_gateway;

-- Procedures are not callable by everyone by default: each API procedure is
-- granted on its own.
alter default privileges for role kiosk_owner revoke execute on functions from public;
