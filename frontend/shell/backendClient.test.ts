import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

async function freshModule() {
  vi.resetModules();
  return await import("./backendClient");
}

/** Headers of the first request the client sends for one procedure call. */
async function headersOfRpc(mod: Awaited<ReturnType<typeof freshModule>>): Promise<Headers> {
  const fetchSpy = vi.fn(
    async () =>
      new Response("null", { status: 200, headers: { "Content-Type": "application/json" } }),
  );
  vi.stubGlobal("fetch", fetchSpy);
  await mod.supabase.rpc("anything");
  const calls = fetchSpy.mock.calls as unknown as Array<[RequestInfo, RequestInit]>;
  const call = calls.find(([url]) => String(url).includes("/rest/v1/rpc/anything"));
  return new Headers(call![1].headers);
}

describe("shared back-end client", () => {
  afterEach(() => {
    localStorage.clear();
    vi.unstubAllGlobals();
  });

  it.each([
    [null, null],
    ["   ", null],
    [" 11111111-2222-4333-8444-555555555555 ", "11111111-2222-4333-8444-555555555555"],
  ])("stored store id %j gives X-Store-Id %j", async (stored, header) => {
    if (stored !== null) localStorage.setItem("kiosk_store_id", stored);
    const headers = await headersOfRpc(await freshModule());
    expect(headers.get("X-Store-Id")).toBe(header);
    expect(headers.get("apikey")).toBeTruthy();
  });

  it("hands back the first client whatever later options say", async () => {
    const mod = await freshModule();
    expect(mod.createBrowserClient({ url: "http://other:1", anonKey: "x" })).toBe(mod.supabase);
  });
});

describe("report device id", () => {
  beforeEach(async () => {
    localStorage.clear();
    (await import("./backendClient")).resetReportDeviceIdForTests();
  });
  afterEach(() => vi.restoreAllMocks());

  it("keeps a stored id as it is stored and returns it trimmed", async () => {
    const { getReportDeviceId } = await import("./backendClient");
    localStorage.setItem("kiosk_report_device_id", "  dev-1 ");
    expect(getReportDeviceId()).toBe("dev-1");
    expect(localStorage.getItem("kiosk_report_device_id")).toBe("  dev-1 ");
  });

  it("makes and stores a version-4 id once", async () => {
    const { getReportDeviceId } = await import("./backendClient");
    const id = getReportDeviceId();
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(getReportDeviceId()).toBe(id);
    expect(localStorage.getItem("kiosk_report_device_id")).toBe(id);
  });

  it.each(["getItem", "setItem"] as const)(
    "stays the same for the page when storage %s fails",
    async (method) => {
      const { getReportDeviceId } = await import("./backendClient");
      vi.spyOn(Storage.prototype, method).mockImplementation(() => {
        throw new Error("storage off");
      });
      const first = getReportDeviceId();
      expect(getReportDeviceId()).toBe(first);
    },
  );

  it("falls back to the pattern without the platform's random UUID", async () => {
    const { randomUuid } = await import("./backendClient");
    vi.spyOn(crypto, "randomUUID").mockImplementation(() => {
      throw new Error("unavailable");
    });
    expect(randomUuid()).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
  });
});

describe("legacy procedure fallback", () => {
  it.each([
    [{ code: "PGRST202" }, true],
    [{ code: "42883" }, true],
    [{ code: 42883 }, false],
    [{ code: "42501" }, false],
    [{ code: "PGRST116" }, false],
    [{ message: "Could not find the function" }, false],
    [null, false],
    ["PGRST202", false],
  ])("error %j is undefined=%s", async (error, undefinedRpc) => {
    const { isUndefinedRpcError, withLegacyRpcFallback } = await import("./backendClient");
    expect(isUndefinedRpcError(error)).toBe(undefinedRpc);
    const legacy = vi.fn(async () => ({ data: "legacy", error: { code: "X" } }));
    const result = await withLegacyRpcFallback(async () => ({ data: "primary", error }), legacy);
    expect(result.data).toBe(undefinedRpc ? "legacy" : "primary");
    expect(legacy).toHaveBeenCalledTimes(undefinedRpc ? 1 : 0);
  });

  it("lets an exception of the newer call through without trying the older one", async () => {
    const { withLegacyRpcFallback } = await import("./backendClient");
    const legacy = vi.fn(async () => ({ data: 1, error: null }));
    await expect(
      withLegacyRpcFallback(async () => {
        throw new Error("boom");
      }, legacy),
    ).rejects.toThrow("boom");
    expect(legacy).not.toHaveBeenCalled();
  });
});

describe("sign-in session helpers", () => {
  function fakeAuth(
    session: unknown,
    signIn: { data: { session: unknown }; error: unknown } = {
      data: { session: null },
      error: null,
    },
  ) {
    const calls: string[] = [];
    const auth = {
      getSession: async () => (calls.push("getSession"), { data: { session }, error: null }),
      signInAnonymously: async () => (calls.push("signIn"), signIn),
      signOut: async () => {
        calls.push("signOut");
        throw new Error("network down");
      },
    };
    return { client: { auth } as never, calls };
  }

  it("returns a held session or signs in anonymously, throwing the sign-in error", async () => {
    const { ensureAuthSession } = await import("./backendClient");
    const held = fakeAuth({ access_token: "a" });
    await expect(ensureAuthSession(held.client)).resolves.toEqual({ access_token: "a" });
    expect(held.calls).toEqual(["getSession"]);
    const fresh = fakeAuth(null, { data: { session: { access_token: "b" } }, error: null });
    await expect(ensureAuthSession(fresh.client)).resolves.toEqual({ access_token: "b" });
    const refused = fakeAuth(null, {
      data: { session: null },
      error: new Error("anonymous sign-ins are disabled"),
    });
    await expect(ensureAuthSession(refused.client)).rejects.toThrow(
      "anonymous sign-ins are disabled",
    );
  });

  it("signs out a leftover session and ignores every failure", async () => {
    const { clearAuthSession, signOutLeftoverSession } = await import("./backendClient");
    const leftover = fakeAuth({ access_token: "old" });
    await expect(signOutLeftoverSession(leftover.client)).resolves.toBeUndefined();
    expect(leftover.calls).toEqual(["getSession", "signOut"]);
    const none = fakeAuth(null);
    await signOutLeftoverSession(none.client);
    expect(none.calls).toEqual(["getSession"]);
    await expect(clearAuthSession(leftover.client)).resolves.toBeUndefined();
  });
});
