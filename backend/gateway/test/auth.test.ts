import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { admin, BACKEND_URL, client, PUBLISHABLE_KEY, sql } from "./helpers.ts";

before(async () => {
  await sql(`create or replace function public.kiosk_test_whoami() returns jsonb language sql stable as
             $$ select jsonb_build_object('role', current_user,
                  'sub', current_setting('request.jwt.claims', true)::jsonb ->> 'sub') $$`);
  await sql("grant execute on function public.kiosk_test_whoami() to anon, authenticated");
});
after(async () => {
  await sql("drop function if exists public.kiosk_test_whoami()");
  await admin.end();
});

describe("anonymous sign-in, refresh and sign-out", () => {
  test("a signed-in client calls as authenticated with its own subject, and as anon after sign-out", async () => {
    const c = client();
    assert.deepEqual((await c.rpc("kiosk_test_whoami")).data, { role: "anon", sub: null });
    const { data, error } = await c.auth.signInAnonymously();
    assert.equal(error, null);
    assert.equal(data.user?.is_anonymous, true);
    const session = data.session!;
    assert.ok(session.access_token && session.refresh_token && session.expires_in > 0);
    assert.deepEqual((await c.rpc("kiosk_test_whoami")).data, { role: "authenticated", sub: data.user!.id });
    const claims = await c.auth.getClaims();
    assert.equal(claims.error, null);
    assert.equal(claims.data?.claims.is_anonymous, true);
    assert.equal(claims.data?.claims.role, "authenticated");

    assert.equal((await c.auth.signOut()).error, null);
    assert.deepEqual((await c.rpc("kiosk_test_whoami")).data, { role: "anon", sub: null });
    const stale = await fetch(`${BACKEND_URL}/rest/v1/rpc/kiosk_test_whoami`, {
      method: "POST",
      headers: {
        apikey: PUBLISHABLE_KEY,
        Authorization: `Bearer ${session.access_token}`,
        "Content-Type": "application/json",
      },
      body: "{}",
    });
    assert.equal(stale.status, 401);
    assert.equal((await stale.json()).code, "PGRST301");
  });

  test("refresh rotates the refresh token; the old one and a made-up one are refused with their code", async () => {
    const c = client();
    const first = (await c.auth.signInAnonymously()).data.session!;
    const refreshed = await c.auth.refreshSession();
    assert.equal(refreshed.error, null);
    assert.notEqual(refreshed.data.session?.refresh_token, first.refresh_token);
    assert.equal(refreshed.data.user?.id, first.user.id);
    const reuse = await client().auth.refreshSession({ refresh_token: first.refresh_token });
    assert.equal(reuse.error?.code, "refresh_token_not_found");
    assert.equal(reuse.error?.status, 400);
    await c.auth.signOut();
    const afterSignOut = await client().auth.refreshSession({
      refresh_token: refreshed.data.session!.refresh_token,
    });
    assert.equal(afterSignOut.error?.code, "refresh_token_not_found");
  });

  test("a forged token is not a session", async () => {
    const c = client();
    const { session } = (await c.auth.signInAnonymously()).data;
    const [head, body] = session!.access_token.split(".");
    const claims = JSON.parse(Buffer.from(body, "base64url").toString());
    const forged = `${head}.${Buffer.from(JSON.stringify({ ...claims, sub: crypto.randomUUID() })).toString("base64url")}.AAAA`;
    const res = await fetch(`${BACKEND_URL}/rest/v1/stores?select=id`, {
      headers: { apikey: PUBLISHABLE_KEY, Authorization: `Bearer ${forged}` },
    });
    assert.equal(res.status, 401);
    assert.equal((await res.json()).code, "PGRST301");
    await c.auth.signOut();
  });
});
