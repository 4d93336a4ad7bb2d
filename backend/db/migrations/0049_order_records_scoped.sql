set role kiosk_owner;

-- The order records are read by the service role only; should a store's own
-- screens ever be granted them, they see that store's rows and no other.
do $$
declare
  t text;
begin
  foreach t in array array['payments', 'payment_recovery_pending'] loop
    execute format('alter table public.%I enable row level security', t);
    execute format('create policy rows_of_the_request_store on public.%I for select to anon, authenticated '
                   'using (store_id = (select scope.request_store_id()))', t);
  end loop;
  foreach t in array array['order_items', 'order_discounts'] loop
    execute format('alter table public.%I enable row level security', t);
    execute format('create policy of_an_order_of_the_request_store on public.%I for select to anon, authenticated '
                   'using (exists (select 1 from public.orders o where o.id = order_id))', t);
  end loop;
end
$$;
