import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ADMIN_MENU_UPDATED_EVENT } from "../shared/adminMenuOverrides";
import { errorText } from "../shell/errorText";
import { usePagedMenuMode } from "../shared/menuDisplayModes";
import { ADMIN_ERRORS, resolveAdminDataMode, type AdminContext } from "./adminSession";
import { withAdminWork } from "./adminWork";
import {
  MenuStatusError,
  categoryTabs,
  filterAdminRows,
  formatAdminPrice,
  loadMockMenuRows,
  loadRemoteMenuRows,
  pageCount,
  pageOf,
  saveMockMenuStatus,
  saveRemoteMenuStatus,
  type AdminMenuRow,
  type MenuStatusAction,
  type MenuStatusFilter,
} from "./menuStatus";

const SAVED = "저장되었습니다.";
const SAVE_FAILED = "저장에 실패했습니다.";

export interface AdminMenuOptions {
  unlocked: boolean;
  /** The latest store, credential and operator proof, read at every action. */
  context: () => AdminContext;
  storeKey: string;
  setNotice: (text: string) => void;
  setError: (text: string) => void;
}

export interface AdminMenuState {
  rows: AdminMenuRow[];
  loading: boolean;
  saving: ReadonlySet<string>;
  save: (row: AdminMenuRow, action: MenuStatusAction) => Promise<void>;
}

const messageOf = (error: unknown, fallback: string) =>
  errorText(error, { strings: false, objectMessages: false, fallback });

/**
 * The panel's rows: loaded on unlocking, after every save and whenever the
 * menu changes on this kiosk; only the newest load is applied, and locking
 * drops what is pending.
 */
export function useAdminMenu({
  unlocked,
  context,
  storeKey,
  setNotice,
  setError,
}: AdminMenuOptions): AdminMenuState {
  const [rows, setRows] = useState<AdminMenuRow[]>([]);
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState<ReadonlySet<string>>(new Set());
  const loadNumber = useRef(0);

  const load = useCallback(async () => {
    const n = ++loadNumber.current;
    const ctx = context();
    const mode = resolveAdminDataMode(ctx);
    setLoading(true);
    try {
      if (mode === "blocked") throw new MenuStatusError(ADMIN_ERRORS.notReady, true);
      if (mode === "remote") setRows([]);
      const next =
        mode === "mock"
          ? await loadMockMenuRows(storeKey)
          : await loadRemoteMenuRows(ctx.client!, ctx);
      if (n === loadNumber.current) setRows(next);
    } catch (error) {
      if (n !== loadNumber.current) return;
      setRows([]);
      setError(messageOf(error, ADMIN_ERRORS.notReady));
    } finally {
      if (n === loadNumber.current) setLoading(false);
    }
  }, [context, storeKey, setError]);

  useEffect(() => {
    if (!unlocked) {
      loadNumber.current += 1;
      setRows([]);
      setLoading(false);
      return;
    }
    void load();
    const onChanged = () => void load();
    window.addEventListener(ADMIN_MENU_UPDATED_EVENT, onChanged);
    return () => {
      window.removeEventListener(ADMIN_MENU_UPDATED_EVENT, onChanged);
      loadNumber.current += 1;
    };
  }, [unlocked, load]);

  const save = useCallback(
    (row: AdminMenuRow, action: MenuStatusAction) =>
      withAdminWork(async () => {
        setSaving((s) => new Set(s).add(row.id));
        setError("");
        setNotice("");
        const ctx = context();
        try {
          const mode = resolveAdminDataMode(ctx);
          if (mode === "mock") saveMockMenuStatus(storeKey, row, action);
          else if (mode === "remote") await saveRemoteMenuStatus(ctx.client!, ctx, row, action);
          else throw new MenuStatusError(ADMIN_ERRORS.expired, true);
          setNotice(SAVED);
          void load();
        } catch (error) {
          if (error instanceof MenuStatusError && error.emptiesList) {
            loadNumber.current += 1;
            setRows([]);
          }
          setError(messageOf(error, SAVE_FAILED));
        } finally {
          setSaving((s) => {
            const next = new Set(s);
            next.delete(row.id);
            return next;
          });
        }
      }),
    [context, storeKey, load, setError, setNotice],
  );

  return { rows, loading, saving, save };
}

const STATUS_SEGMENTS: Array<[MenuStatusFilter, string]> = [
  ["all", "전체"],
  ["available", "판매 가능"],
  ["sold_out", "품절"],
  ["hidden", "미전시"],
];

function Chip({ on, label, onClick }: { on: boolean; label: string; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={on}
      onClick={onClick}
      style={{
        padding: "8px 14px",
        borderRadius: 999,
        border: on ? "2px solid #1d4ed8" : "1px solid #cbd5e1",
        background: on ? "#dbeafe" : "#fff",
        fontWeight: on ? 800 : 500,
      }}
    >
      {label}
    </button>
  );
}

function MenuRowView({
  row,
  busy,
  onSave,
}: {
  row: AdminMenuRow;
  busy: boolean;
  onSave: (action: MenuStatusAction) => void;
}) {
  const marks = [row.isSoldOut && "[품절]", row.isKioskHidden && "[미전시]"]
    .filter(Boolean)
    .join(" ");
  const colour = row.isSoldOut ? "#b91c1c" : row.isKioskHidden ? "#475569" : "#0f172a";
  const toggle = (
    on: boolean,
    label: string,
    release: string,
    action: MenuStatusAction,
    undo: MenuStatusAction,
  ) => (
    <button
      type="button"
      disabled={busy}
      aria-pressed={on}
      onClick={() => onSave(on ? undo : action)}
      style={{
        minWidth: 96,
        height: 44,
        borderRadius: 10,
        border: "1px solid #cbd5e1",
        background: on ? "#1e293b" : "#fff",
        color: on ? "#fff" : "#0f172a",
        fontWeight: 700,
      }}
    >
      {on ? release : label}
    </button>
  );
  return (
    <li
      data-testid={`admin-menu-row-${row.id}`}
      style={{
        display: "flex",
        alignItems: "center",
        gap: 12,
        padding: "10px 0",
        borderTop: "1px solid #e2e8f0",
      }}
    >
      {row.image ? (
        <img
          src={row.image}
          alt=""
          width={56}
          height={56}
          style={{ borderRadius: 10, objectFit: "cover" }}
        />
      ) : (
        <span aria-hidden="true" style={{ width: 56, fontSize: 32, textAlign: "center" }}>
          ☕
        </span>
      )}
      <div style={{ flex: 1, minWidth: 0 }}>
        <div style={{ fontWeight: 800, color: colour }}>
          {marks ? `${marks} ${row.name}` : row.name}
        </div>
        <div style={{ color: "#64748b", fontSize: 14 }}>
          {row.categoryName || "카테고리 미지정"} · {formatAdminPrice(row.price)}
        </div>
      </div>
      {toggle(row.isSoldOut, "품절", "품절 해제", "soldout", "release_soldout")}
      {toggle(row.isKioskHidden, "미전시", "미전시 해제", "hidden", "release_hidden")}
    </li>
  );
}

function Pager({
  page,
  pages,
  onPage,
}: {
  page: number;
  pages: number;
  onPage: (p: number) => void;
}) {
  if (pages <= 1) return null;
  return (
    <div
      style={{
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        gap: 16,
        marginTop: 12,
      }}
    >
      <button type="button" disabled={page === 0} onClick={() => onPage(page - 1)}>
        이전
      </button>
      <span>
        {page + 1} / {pages}
      </span>
      <button type="button" disabled={page >= pages - 1} onClick={() => onPage(page + 1)}>
        다음
      </button>
    </div>
  );
}

/** Search, status and category filters over the rows, paged when the menu page mode is on. */
export function AdminMenuPanel({ menu }: { menu: AdminMenuState }) {
  const [paged] = usePagedMenuMode();
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState<MenuStatusFilter>("all");
  const [category, setCategory] = useState("all");
  const [page, setPage] = useState(0);

  useEffect(() => setPage(0), [search, status, category, paged]);

  const tabs = useMemo(() => categoryTabs(menu.rows), [menu.rows]);
  const shown = useMemo(
    () => filterAdminRows(menu.rows, { search, status, category }),
    [menu.rows, search, status, category],
  );
  const pages = paged ? pageCount(shown.length) : 1;
  const visible = paged ? pageOf(shown, Math.min(page, pages - 1)) : shown;

  return (
    <section
      aria-label="품절·미전시 제어"
      style={{ background: "#fff", borderRadius: 16, padding: 20 }}
    >
      <input
        type="search"
        value={search}
        placeholder="상품명 또는 카테고리 검색"
        aria-label="상품명 또는 카테고리 검색"
        onChange={(e) => setSearch(e.target.value)}
        style={{
          width: "100%",
          height: 44,
          boxSizing: "border-box",
          fontSize: 16,
          padding: "0 12px",
        }}
      />
      <div role="group" aria-label="상태" style={{ display: "flex", gap: 8, margin: "12px 0" }}>
        {STATUS_SEGMENTS.map(([value, label]) => (
          <Chip key={value} on={status === value} label={label} onClick={() => setStatus(value)} />
        ))}
      </div>
      <div role="group" aria-label="카테고리" style={{ display: "flex", flexWrap: "wrap", gap: 8 }}>
        <Chip
          on={category === "all"}
          label={`전체 (${menu.rows.length})`}
          onClick={() => setCategory("all")}
        />
        {tabs.map((tab) => (
          <Chip
            key={tab.name}
            on={category === tab.name}
            label={`${tab.name} (${tab.count})`}
            onClick={() => setCategory(tab.name)}
          />
        ))}
      </div>
      {menu.loading ? (
        <p>불러오는 중...</p>
      ) : visible.length === 0 ? (
        <p>조건에 맞는 상품이 없습니다.</p>
      ) : (
        <ul
          style={{
            listStyle: "none",
            margin: "12px 0 0",
            padding: 0,
            maxHeight: paged ? undefined : 640,
            overflowY: "auto",
          }}
        >
          {visible.map((row) => (
            <MenuRowView
              key={row.id}
              row={row}
              busy={menu.saving.has(row.id)}
              onSave={(action) => void menu.save(row, action)}
            />
          ))}
        </ul>
      )}
      {paged && <Pager page={Math.min(page, pages - 1)} pages={pages} onPage={setPage} />}
    </section>
  );
}
