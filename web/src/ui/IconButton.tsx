import type { ButtonHTMLAttributes, ReactNode, Ref } from "react";

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "title" | "children"> {
  /** The tooltip; also the accessible name unless `label` gives another. */
  title: string;
  label?: string;
  icon: ReactNode;
  /** Text shown beside the icon. */
  children?: ReactNode;
  ref?: Ref<HTMLButtonElement>;
}

/** A button shown as an icon, named by its title for pointer and assistive technology alike. */
export function IconButton({ title, label, icon, children, className, type = "button", ...rest }: IconButtonProps) {
  return (
    <button type={type} className={className ? `icon-button ${className}` : "icon-button"} title={title} aria-label={label ?? title} {...rest}>
      {icon}
      {children}
    </button>
  );
}
