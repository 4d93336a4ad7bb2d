import { ItemPicture } from "../ItemPicture";
import { availableTemperatures, styleForTemperature, type KioskMenuItem } from "../menuRecords";
import { cardPicture } from "../menuGrid";

const BADGE_COLOURS = { SOLD_OUT: "#64748b", NEW: "#22c55e", POPULAR: "#2563eb" } as const;

export interface MenuCardProps {
  item: KioskMenuItem;
  name: string;
  description: string;
  price: string;
  soldOutLabel: string;
  prepLabel: string;
  showTemperatures: boolean;
  compact: boolean;
  tight: { pictureHeight: number; textMinHeight: number } | null;
  stretch: boolean;
  scaled: (n: number) => number;
  onTap: () => void;
}

/** One item of the grid: picture, badges, name, description, temperatures and price. */
export function MenuCard(props: MenuCardProps) {
  const { item, compact, tight, scaled } = props;
  const picture = cardPicture(item);
  const sold = item.badge === "SOLD_OUT";
  const temps = props.showTemperatures ? availableTemperatures(item.temperatureSetting) : [];
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid={`menu-card-${item.id}`}
      aria-label={props.name}
      onClick={props.onTap}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") props.onTap();
      }}
      style={{
        position: "relative",
        background: "#fff",
        borderRadius: 18,
        border: "1px solid #e2e8f0",
        boxShadow: "0 1px 4px rgba(0,0,0,0.06)",
        overflow: "hidden",
        minHeight: 0,
        alignSelf: props.stretch ? "stretch" : "start",
        opacity: sold ? 0.5 : 1,
        filter: sold ? "grayscale(0.8)" : "none",
        textAlign: "left",
      }}
    >
      {item.badge && (
        <span
          style={{
            position: "absolute",
            top: 12,
            left: 12,
            padding: "5px 12px",
            borderRadius: 8,
            background: BADGE_COLOURS[item.badge],
            color: "#fff",
            fontSize: 13,
            fontWeight: 800,
            zIndex: 1,
          }}
        >
          {item.badge === "SOLD_OUT" ? props.soldOutLabel : item.badge}
        </span>
      )}
      {item.isSlow && !sold && (
        <span
          style={{
            position: "absolute",
            top: 12,
            right: 12,
            padding: "5px 10px",
            borderRadius: 8,
            background: "#f59e0b",
            color: "#fff",
            fontSize: scaled(12),
            fontWeight: 800,
            zIndex: 1,
          }}
        >
          🕒 {props.prepLabel}
        </span>
      )}
      <div
        style={{
          height: tight ? tight.pictureHeight : compact ? 150 : 200,
          background: "#f1f5f9",
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          borderRadius: "17px 17px 0 0",
        }}
      >
        <ItemPicture
          src={picture}
          alt={props.name}
          style={{ width: "85%", height: "85%", objectFit: "contain" }}
          cupSize={48}
        />
      </div>
      <div
        style={{
          padding: tight ? "8px 12px 10px" : compact ? "10px 14px 12px" : "14px 16px 16px",
          minHeight: tight ? tight.textMinHeight : compact ? 96 : 130,
          boxSizing: "border-box",
        }}
      >
        <div
          style={{
            fontSize: scaled(tight ? 15 : 17),
            fontWeight: 800,
            color: "#1e293b",
            marginBottom: 4,
            whiteSpace: "nowrap",
            overflow: "hidden",
            textOverflow: "ellipsis",
          }}
        >
          {props.name}
        </div>
        {props.description && (
          <div
            style={{
              fontSize: scaled(tight ? 12 : 13),
              color: "#94a3b8",
              lineHeight: tight ? 1.25 : 1.4,
              marginBottom: tight ? 6 : 10,
              overflow: "hidden",
              display: "-webkit-box",
              WebkitLineClamp: tight ? 1 : 2,
              WebkitBoxOrient: "vertical",
            }}
          >
            {props.description}
          </div>
        )}
        {temps.length > 0 && (
          <div
            style={{
              display: "flex",
              gap: 6,
              minHeight: tight ? 22 : 28,
              marginBottom: tight ? 6 : 10,
            }}
          >
            {temps.map((temp) => {
              const c = styleForTemperature(temp);
              return (
                <span
                  key={temp}
                  style={{
                    padding: "4px 10px",
                    borderRadius: 999,
                    border: `1px solid ${c.border}`,
                    color: c.color,
                    background: c.background,
                    fontSize: 12,
                    fontWeight: 800,
                  }}
                >
                  {temp === "hot" ? "HOT" : "ICED"}
                </span>
              );
            })}
          </div>
        )}
        <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between" }}>
          <span
            data-testid="card-price"
            style={{ fontSize: scaled(tight ? 17 : 19), fontWeight: 900, color: "#1e293b" }}
          >
            {props.price}
          </span>
          {!sold && (
            <span
              aria-hidden="true"
              style={{
                width: tight ? 36 : 44,
                height: tight ? 36 : 44,
                borderRadius: "50%",
                background: "#2563eb",
                color: "#fff",
                fontSize: tight ? 22 : 26,
                display: "flex",
                alignItems: "center",
                justifyContent: "center",
              }}
            >
              +
            </span>
          )}
        </div>
      </div>
    </div>
  );
}
