set role kiosk_owner;

-- An unresolved payment stays open at head office until someone resolves it.
-- The kiosk's report lists at most 64 entries and may lose its own list, so an
-- entry it leaves out says nothing about the payment; only
-- kiosk_admin.resolve_payment_recovery closes one, with who, when and how.

alter table public.payment_recovery_pending
  add column resolution text check (resolution in ('order_recorded', 'refunded', 'not_charged', 'other')),
  add column resolved_by text,
  add column resolution_note text;
comment on column public.payment_recovery_pending.cleared_at is 'when the entry was resolved (resolved_by, resolution)';

-- Every entry cleared so far was cleared because a report left it out: none was
-- resolved.
update public.payment_recovery_pending set cleared_at = null where cleared_at is not null;

-- Head office's resolution of one entry, found by its store and operation id
-- (and terminal, should two terminals of the store report the same id). An
-- entry is resolved once; the answer is the entry as resolved.
create function kiosk_admin.resolve_payment_recovery(p_store_id uuid, p_operation_id text, p_resolution text,
                                                     p_resolved_by text, p_note text default null,
                                                     p_terminal_id uuid default null)
returns jsonb
language plpgsql
set search_path = pg_catalog, private
as $$
declare
  v_row public.payment_recovery_pending%rowtype;
  v_matches integer;
begin
  if p_resolution is null or p_resolution not in ('order_recorded', 'refunded', 'not_charged', 'other') then
    raise exception using errcode = 'P0001', message = 'INVALID_RESOLUTION',
      detail = 'The resolution is order_recorded, refunded, not_charged or other.';
  end if;
  if p_resolved_by is null or btrim(p_resolved_by) = '' then
    raise exception using errcode = 'P0001', message = 'RESOLVED_BY_REQUIRED', detail = 'Say who resolves the entry.';
  end if;
  if p_resolution = 'other' and coalesce(btrim(p_note), '') = '' then
    raise exception using errcode = 'P0001', message = 'RESOLUTION_NOTE_REQUIRED',
      detail = 'A resolution "other" needs a note.';
  end if;
  select count(*) into v_matches from public.payment_recovery_pending r
   where r.store_id = p_store_id and r.operation_id = p_operation_id
     and (p_terminal_id is null or r.terminal_id = p_terminal_id);
  if v_matches = 0 then
    raise exception using errcode = 'P0001', message = 'RECOVERY_ENTRY_NOT_FOUND';
  elsif v_matches > 1 then
    raise exception using errcode = 'P0001', message = 'RECOVERY_ENTRY_AMBIGUOUS',
      detail = 'Several terminals reported this operation id: name the terminal.';
  end if;
  select * into v_row from public.payment_recovery_pending r
   where r.store_id = p_store_id and r.operation_id = p_operation_id
     and (p_terminal_id is null or r.terminal_id = p_terminal_id)
   for update;
  if v_row.cleared_at is not null then
    raise exception using errcode = 'P0001', message = 'RECOVERY_ENTRY_ALREADY_RESOLVED',
      detail = format('Resolved %s by %s as %s.', v_row.cleared_at, v_row.resolved_by, v_row.resolution);
  end if;
  update public.payment_recovery_pending r
     set cleared_at = now(), resolution = p_resolution, resolved_by = btrim(p_resolved_by),
         resolution_note = nullif(btrim(p_note), '')
   where r.store_id = v_row.store_id and r.terminal_id = v_row.terminal_id and r.operation_id = v_row.operation_id
  returning * into v_row;
  return to_jsonb(v_row);
end
$$;
