// Makes sure the card-payment agent and its two helper programs run before money
// is asked for, and says in one line for staff whether a payment may proceed.

import { withCheckoutStageDeadline } from "../stageDeadline";
import {
  nativeCommands,
  type KiccKillResult,
  type KiccProcessStatus,
  type KiccStartResult,
  type PaymentModuleStatus,
} from "../../shell/commands";
import { isNativeShell } from "../../shell/native";
import { hasOutstandingTerminalCharge } from "./terminalCheckout";

export type KiccProgram = "ezcardca" | "ezmsr" | "ezcomm";

export interface PaymentModuleReadiness {
  initial: KiccProcessStatus;
  ezcardcaStart: KiccStartResult | null;
  ezmsrStart: KiccStartResult | null;
  ezcommStart: KiccStartResult | null;
  ezcardcaRestarted: boolean;
  httpHealth: PaymentModuleStatus | null;
  final: KiccProcessStatus;
  summary: string;
  needsAttention: boolean;
}

export const READINESS_SUMMARIES = {
  unsupported: "결제 모듈 점검은 Windows 매장에서만 동작합니다.",
  busy: "EzCardCA 결제 처리 중 — 앞선 단말 요청이 끝나지 않아 재기동하지 않았습니다. 잠시 후 다시 시도해 주세요.",
  noAnswer:
    "EzCardCA 응답 없음 — 재기동에도 8090 포트 응답이 없습니다. 단말기/모듈 상태 확인 필요.",
  agentStopped: "EzCardCA 기동 실패 — 설치 경로 확인 필요.",
  ezmsrStopped: "EzMSR 미실행 — 보조 모듈 경고만 남기고 결제는 진행합니다.",
  ezcommStopped: "EzComm 미실행 — 보조 모듈 경고만 남기고 결제는 진행합니다.",
  agentMissing: "EzCardCA 표준 경로 미확인 — EasyCardK HTTP 응답 기준으로 결제는 진행합니다.",
  restarted: "EzCardCA 재기동 후 정상 응답 — 결제 진행 가능.",
  ok: "KICC 결제 모듈 정상 실행 중.",
} as const;

const STAGE = "terminal_preparation";
const START_PAUSE_MS = 400;
const RESTART_PAUSE_MS = 500;
const POLL_WINDOW_MS = 8000;
const POLL_PAUSE_MS = 500;
const WEB_BUILD = "네이티브 환경이 아닌 웹 빌드에서는 결제 모듈을 제어할 수 없습니다.";

const idle: KiccProcessStatus["ezcardca"] = { running: false, installed: false };

/** The native calls of the check, each under the preparation stage's time limit. */
export interface ReadinessOps {
  status(): Promise<KiccProcessStatus>;
  start(program: KiccProgram): Promise<KiccStartResult>;
  stopAgent(): Promise<KiccKillResult>;
  health(): Promise<PaymentModuleStatus>;
  sleep(ms: number): Promise<void>;
  now(): number;
  /** A charge of ours still holds the agent (sent and not answered). */
  chargeOutstanding(): boolean;
}

const START_COMMANDS: Record<KiccProgram, () => Promise<KiccStartResult>> = {
  ezcardca: () => nativeCommands.kiccStartEzcardca(),
  ezmsr: () => nativeCommands.kiccStartEzmsr(),
  ezcomm: () => nativeCommands.kiccStartEzcomm(),
};

export function nativeReadinessOps(): ReadinessOps {
  const limited = <T>(call: () => Promise<T>, outside: T): Promise<T> =>
    isNativeShell() ? withCheckoutStageDeadline(call(), STAGE) : Promise.resolve(outside);
  return {
    status: () =>
      limited(() => nativeCommands.kiccCheckProcesses(), {
        ezcardca: idle,
        ezmsr: idle,
        ezcomm: idle,
        platform_supported: false,
      }),
    start: (program) =>
      limited(START_COMMANDS[program], {
        started: false,
        already_running: false,
        executable_missing: false,
        message: WEB_BUILD,
      }),
    stopAgent: () =>
      limited(() => nativeCommands.kiccKillEzcardca(), {
        outcome: "ok",
        was_running: false,
        message: WEB_BUILD,
      }),
    health: () =>
      limited(() => nativeCommands.checkPaymentModule(), {
        easycard_running: false,
        card_reader_connected: false,
        terminal_id: "",
        message: WEB_BUILD,
      }),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    now: () => Date.now(),
    chargeOutstanding: hasOutstandingTerminalCharge,
  };
}

/** Asks the agent for its health until it answers or the window has passed. */
async function pollAgent(
  ops: ReadinessOps,
): Promise<{ answered: boolean; last: PaymentModuleStatus }> {
  const deadline = ops.now() + POLL_WINDOW_MS;
  let last: PaymentModuleStatus = {
    easycard_running: false,
    card_reader_connected: false,
    terminal_id: "",
    message: "초기 상태",
  };
  while (ops.now() < deadline) {
    last = await ops.health();
    if (last.easycard_running) return { answered: true, last };
    await ops.sleep(POLL_PAUSE_MS);
  }
  return { answered: false, last };
}

const stopped = (entry: KiccProcessStatus["ezcardca"]) => entry.installed && !entry.running;

export async function checkPaymentModuleReadiness(
  options: { probeHttp?: boolean } = {},
  ops: ReadinessOps = nativeReadinessOps(),
): Promise<PaymentModuleReadiness> {
  const probeHttp = options.probeHttp === true;
  const initial = await ops.status();
  if (!initial.platform_supported) {
    return {
      initial,
      ezcardcaStart: null,
      ezmsrStart: null,
      ezcommStart: null,
      ezcardcaRestarted: false,
      httpHealth: null,
      final: initial,
      summary: READINESS_SUMMARIES.unsupported,
      needsAttention: false,
    };
  }
  const starts: Record<KiccProgram, KiccStartResult | null> = {
    ezcardca: null,
    ezmsr: null,
    ezcomm: null,
  };
  for (const program of ["ezcardca", "ezmsr", "ezcomm"] as const) {
    if (!stopped(initial[program])) continue;
    starts[program] = await ops.start(program);
    await ops.sleep(START_PAUSE_MS);
  }
  let restarted = false;
  let busy = false;
  let httpHealth: PaymentModuleStatus | null = null;
  if (probeHttp) {
    // While a charge holds the agent a new one would only meet "busy", and a
    // restart would kill the agent in the middle of taking money.
    busy = ops.chargeOutstanding();
    if (!busy) httpHealth = (await pollAgent(ops)).last;
    busy = busy || ops.chargeOutstanding();
    if (httpHealth && !httpHealth.easycard_running && !busy) {
      await ops.stopAgent();
      await ops.sleep(RESTART_PAUSE_MS);
      starts.ezcardca = await ops.start("ezcardca");
      restarted = true;
      httpHealth = (await pollAgent(ops)).last;
    }
  }
  // Read again only when something was started: the check runs before every
  // charge, and a second scan of the process list is time the customer waits.
  const started = restarted || Object.values(starts).some((r) => r !== null);
  const final = started ? await ops.status() : initial;
  const noAnswer = probeHttp && !busy && httpHealth !== null && !httpHealth.easycard_running;
  const agentStopped = stopped(final.ezcardca);
  const summary = busy
    ? READINESS_SUMMARIES.busy
    : noAnswer
      ? READINESS_SUMMARIES.noAnswer
      : agentStopped
        ? READINESS_SUMMARIES.agentStopped
        : stopped(final.ezmsr)
          ? READINESS_SUMMARIES.ezmsrStopped
          : stopped(final.ezcomm)
            ? READINESS_SUMMARIES.ezcommStopped
            : !final.ezcardca.installed
              ? READINESS_SUMMARIES.agentMissing
              : restarted
                ? READINESS_SUMMARIES.restarted
                : READINESS_SUMMARIES.ok;
  return {
    initial,
    ezcardcaStart: starts.ezcardca,
    ezmsrStart: starts.ezmsr,
    ezcommStart: starts.ezcomm,
    ezcardcaRestarted: restarted,
    httpHealth,
    final,
    summary,
    needsAttention: busy || agentStopped || noAnswer,
  };
}

export function ensurePaymentModuleReady(ops?: ReadinessOps): Promise<PaymentModuleReadiness> {
  return checkPaymentModuleReadiness({ probeHttp: true }, ops);
}
