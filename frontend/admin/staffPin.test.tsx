import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeBackend, type Reply } from "../shell/testing/fakeBackend";
import { DEMO_STAFF } from "./demoStaff";
import { StaffPinModal } from "./StaffPinModal";
import { fetchStaffList, isFutureTimestamp, operatorSessionOf, verifyStaffPin } from "./staffPin";
import {
  CASHIER,
  DEVICE_TOKEN,
  MANAGER,
  OWNER,
  STORE,
  renderConnected,
  seedConnectedKiosk,
  staffRpc,
} from "../shared/testing/adminRig";

const later = () => new Date(Date.now() + 60_000).toISOString();
const earlier = () => new Date(Date.now() - 1_000).toISOString();

function answering(reply: Reply | (() => Promise<Reply>)) {
  return fakeBackend({ rpc: typeof reply === "function" ? reply : async () => reply });
}

describe("fetchStaffList", () => {
  it("reads the rows with the defaults of a member", async () => {
    const { client, rpcCalls } = answering({
      data: [
        { id: "a", name: "가", role: "owner", avatar: "🧑", is_active: false },
        { id: "b" },
        null,
      ],
      error: null,
    });
    expect(await fetchStaffList(STORE, client, DEVICE_TOKEN)).toEqual([
      { id: "a", name: "가", role: "owner", avatar: "🧑", isActive: false },
      { id: "b", name: "", role: "staff", avatar: "👤", isActive: true },
    ]);
    expect(rpcCalls[0]).toEqual({
      name: "get_store_staff_list",
      args: { p_store_id: STORE, p_device_order_token: DEVICE_TOKEN, p_device_type: "kiosk" },
    });
  });

  it.each([
    ["no device token", { data: [], error: null }, null, "페어링된 키오스크 인증이 필요합니다."],
    ["a back-end error", { data: null, error: { message: "boom" } }, DEVICE_TOKEN, "boom"],
    [
      "an error without text",
      { data: null, error: {} },
      DEVICE_TOKEN,
      "직원 목록을 불러오지 못했습니다.",
    ],
  ])("rejects on %s", async (_name, reply, token, message) => {
    await expect(fetchStaffList(STORE, answering(reply).client, token)).rejects.toThrow(message);
  });

  it("answers an empty list for a reply that is not a list, and the demo list without PINs in demo mode", async () => {
    expect(
      await fetchStaffList(STORE, answering({ data: {}, error: null }).client, DEVICE_TOKEN),
    ).toEqual([]);
    const demo = await fetchStaffList(null, null, null);
    expect(demo.map((s) => s.role)).toEqual(["manager", "cashier", "cashier"]);
    for (const s of demo) expect(Object.keys(s)).not.toContain("pin");
  });
});

describe("verifyStaffPin", () => {
  const input = (
    client: ReturnType<typeof answering>["client"] | null,
    token: string | null = DEVICE_TOKEN,
  ) => ({
    storeId: STORE,
    staffId: OWNER.id,
    pin: "1234",
    deviceOrderToken: token,
    client,
  });

  it.each([
    ["a call error", { data: null, error: { message: "PIN 서버 오류" } }, "PIN 서버 오류"],
    ["a call error without text", { data: null, error: {} }, "PIN 인증에 실패했습니다."],
    [
      "a refusal",
      { data: { success: false, error: "PIN 번호가 일치하지 않습니다." }, error: null },
      "PIN 번호가 일치하지 않습니다.",
    ],
    [
      "a refusal without text",
      { data: { success: false }, error: null },
      "PIN 인증에 실패했습니다.",
    ],
    [
      "no token",
      { data: { success: true, expires_at: later() }, error: null },
      "운영자 인증 세션을 발급하지 못했습니다.",
    ],
    [
      "an expired token",
      { data: { success: true, operator_token: "t", expires_at: earlier() }, error: null },
      "운영자 인증 세션을 발급하지 못했습니다.",
    ],
    [
      "an unreadable expiry",
      { data: { success: true, operator_token: "t", expires_at: "soon" }, error: null },
      "운영자 인증 세션을 발급하지 못했습니다.",
    ],
  ])("fails on %s", async (_name, reply, error) => {
    expect(await verifyStaffPin(input(answering(reply).client))).toEqual({ success: false, error });
  });

  it("sends the check with the device's report id and gives the operator session", async () => {
    localStorage.setItem("kiosk_report_device_id", "device-7");
    const expires = later();
    const { client, rpcCalls } = answering({
      data: {
        success: true,
        staff: { name: "점주", role: "owner" },
        operator_token: "tok",
        expires_at: expires,
        device_id: "device-7",
      },
      error: null,
    });
    const result = await verifyStaffPin(input(client));
    expect(rpcCalls[0].args).toEqual({
      p_store_id: STORE,
      p_staff_id: OWNER.id,
      p_pin: "1234",
      p_device_order_token: DEVICE_TOKEN,
      p_device_type: "kiosk",
      p_device_id: "device-7",
    });
    expect(result.staff).toEqual({
      id: OWNER.id,
      name: "점주",
      role: "owner",
      avatar: "👤",
      isActive: true,
    });
    expect(operatorSessionOf(result, OWNER.id)).toEqual({
      operatorToken: "tok",
      operatorExpiresAt: expires,
      deviceId: "device-7",
      staffId: OWNER.id,
    });
  });

  it("asks nothing without a device token, and checks demo PINs locally without a session", async () => {
    const { client, rpcCalls } = answering({ data: null, error: null });
    expect(await verifyStaffPin(input(client, null))).toEqual({
      success: false,
      error: "페어링된 키오스크 인증이 필요합니다.",
    });
    expect(rpcCalls).toHaveLength(0);
    const demo = DEMO_STAFF[0];
    const ok = await verifyStaffPin({
      storeId: null,
      staffId: demo.id,
      pin: demo.pin,
      deviceOrderToken: null,
      client: null,
    });
    expect(ok.success).toBe(true);
    expect(operatorSessionOf(ok, demo.id)).toBeNull();
    const wrong = await verifyStaffPin({
      storeId: null,
      staffId: demo.id,
      pin: "0000",
      deviceOrderToken: null,
      client: null,
    });
    expect(wrong).toEqual({ success: false, error: "PIN 번호가 일치하지 않습니다." });
  });

  it.each([
    [later(), true],
    [earlier(), false],
    ["", false],
    ["not a time", false],
    [null, false],
  ])("isFutureTimestamp(%s) is %s", (value, expected) => {
    expect(isFutureTimestamp(value)).toBe(expected);
  });
});

describe("StaffPinModal", () => {
  beforeEach(() => {
    localStorage.clear();
    seedConnectedKiosk();
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  const type = (digits: string) => {
    for (const d of digits) fireEvent.click(screen.getByRole("button", { name: d }));
  };
  const dots = () => screen.getByLabelText(/^PIN \d\/4$/).getAttribute("aria-label");

  function mount(
    props: Partial<Parameters<typeof StaffPinModal>[0]> = {},
    pins = { [OWNER.id]: "2580", [MANAGER.id]: "1357", [CASHIER.id]: "8642" },
  ) {
    const onSuccess = vi.fn();
    const onClose = vi.fn();
    const rpc = vi.fn(staffRpc(pins));
    const view = renderConnected(
      () => (
        <StaffPinModal
          open
          title="키오스크 관리자 인증"
          onClose={onClose}
          onSuccess={onSuccess}

          {...props}
        />
      ),
      rpc,
    );
    return { ...view, onSuccess, onClose, rpc };
  }

  it("lists the allowed roles, checks with the fourth digit and hands over the session", async () => {
    const { onSuccess, rpc } = mount({ allowedRoles: ["owner", "manager"] });
    await screen.findByText(OWNER.name);
    expect(screen.queryByText(CASHIER.name)).toBeNull();
    expect(screen.getByRole("button", { name: /점주/ }).getAttribute("aria-pressed")).toBe("true");
    type("258");
    expect(rpc.mock.calls.filter(([n]) => n === "verify_staff_pin")).toHaveLength(0);
    type("0");
    await waitFor(() => expect(onSuccess).toHaveBeenCalledTimes(1));
    expect(onSuccess.mock.calls[0][0]).toBe("점주");
    expect(onSuccess.mock.calls[0][1]).toMatchObject({
      staffId: OWNER.id,
      operatorToken: "cd".repeat(32),
    });
    expect(dots()).toBe("PIN 0/4");
  });

  it("a wrong PIN shows the error and clears the digits; choosing another member clears the error", async () => {
    const { onSuccess } = mount();
    await screen.findByText(OWNER.name);
    type("1111");
    expect(await screen.findByText("PIN 번호가 일치하지 않습니다.")).toBeTruthy();
    expect(dots()).toBe("PIN 0/4");
    expect(onSuccess).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: /매니저/ }));
    expect(screen.getByRole("alert").textContent).toBe("");
    type("13");
    fireEvent.click(screen.getByRole("button", { name: "지우기" }));
    expect(dots()).toBe("PIN 1/4");
  });

  it("a right PIN of a member whose role changed at the back end is refused with the caller's message", async () => {
    const demoted = async (name: string, args: Record<string, unknown>) => {
      const reply = await staffRpc({ [OWNER.id]: "2580" })(name, args);
      if (name === "verify_staff_pin")
        (reply.data as { staff: { role: string } }).staff.role = "manager";
      return reply;
    };
    const onSuccess = vi.fn();
    renderConnected(
      () => (
        <StaffPinModal
          open
          title="키오스크 종료"
          allowedRoles={["owner"]}
          roleErrorMessage="점주만 앱을 종료할 수 있습니다."
          onClose={() => {}}
          onSuccess={onSuccess}
        />
      ),
      demoted,
    );
    await screen.findByText(OWNER.name);
    type("2580");
    expect(await screen.findByText("점주만 앱을 종료할 수 있습니다.")).toBeTruthy();
    expect(onSuccess).not.toHaveBeenCalled();
    expect(dots()).toBe("PIN 0/4");
  });

  it("shows the empty message for a store without allowed members, and the load error", async () => {
    const { unmount } = mount({
      allowedRoles: ["auditor"],
      emptyStaffMessage: "등록된 점주 계정이 없습니다.",
    });
    expect(await screen.findByText("등록된 점주 계정이 없습니다.")).toBeTruthy();
    unmount();
    renderConnected(
      () => <StaffPinModal open title="t" onClose={() => {}} onSuccess={() => {}} />,
      async () => ({ data: null, error: { message: "" } }),
    );
    expect(await screen.findByText("직원 목록을 불러오지 못했습니다.")).toBeTruthy();
  });

  it("keys and cancel are disabled during the check; cancel and the backdrop close", async () => {
    let release: (r: Reply) => void = () => {};
    const onClose = vi.fn();
    renderConnected(
      () => <StaffPinModal open title="t" onClose={onClose} onSuccess={() => {}} />,
      async (name, args) =>
        name === "verify_staff_pin"
          ? new Promise<Reply>((r) => (release = r))
          : staffRpc({})(name, args),
    );
    await screen.findByText(OWNER.name);
    type("1234");
    await waitFor(() =>
      expect((screen.getByRole("button", { name: "취소" }) as HTMLButtonElement).disabled).toBe(
        true,
      ),
    );
    expect((screen.getByRole("button", { name: "5" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => release({ data: { success: false }, error: null }));
    fireEvent.click(screen.getByRole("button", { name: "취소" }));
    fireEvent.click(screen.getByRole("dialog").parentElement!);
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
