import type { CSSProperties } from "react";
import { ItemPicture } from "../ItemPicture";

const closeButton: CSSProperties = {
  position: "absolute",
  top: 16,
  right: 16,
  width: 56,
  height: 56,
  borderRadius: 28,
  border: "none",
  background: "rgba(15,23,42,0.6)",
  color: "#fff",
  fontSize: 26,
};

const nameShade: CSSProperties = {
  position: "absolute",
  left: 0,
  right: 0,
  bottom: 0,
  padding: "40px 28px 18px",
  background: "linear-gradient(transparent, rgba(15,23,42,0.85))",
  color: "#fff",
};

/** The picture band at the top of the dialog, with the close button and the item's name. */
export function OptionHeader({
  picture,
  name,
  description,
  band,
  scaled,
  onClose,
}: {
  picture: string | null;
  name: string;
  description: string;
  band: number;
  scaled: (n: number) => number;
  onClose: () => void;
}) {
  return (
    <div
      style={{
        position: "relative",
        height: band,
        flex: "0 0 auto",
        background: "#f1f5f9",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
      }}
    >
      <ItemPicture
        src={picture}
        alt={name}
        style={{ maxHeight: "85%", maxWidth: "85%", objectFit: "contain" }}
        cupSize={96}
      />
      <button type="button" aria-label="닫기" onClick={onClose} style={closeButton}>
        ✕
      </button>
      <div style={nameShade}>
        <div style={{ fontSize: scaled(30), fontWeight: 900 }}>{name}</div>
        {description && <div style={{ fontSize: scaled(16), opacity: 0.9 }}>{description}</div>}
      </div>
    </div>
  );
}
